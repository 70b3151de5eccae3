// The head of a raw sector as the image builders write it: sync, address in
// BCD from 00:02:00 on, mode, and the Form 1 data subheader.
#include "core/sector_header.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

#include "core/sector.h"

namespace zp {
namespace {

TEST(SectorHeader, AddressIsBcdFromTwoSecondsOn) {
  struct Case {
    uint64_t lba;
    std::array<uint8_t, 3> msf;
  } cases[] = {
      {0, {0x00, 0x02, 0x00}},       // the first data sector
      {74, {0x00, 0x02, 0x74}},      // the last frame of a second
      {75, {0x00, 0x03, 0x00}},      // carries into the seconds
      {4349, {0x00, 0x59, 0x74}},    // the last frame of a minute
      {4350, {0x01, 0x00, 0x00}},    // carries into the minutes
      {333000, {0x74, 0x02, 0x00}},  // 74 minutes in
      {449849, {0x99, 0x59, 0x74}},  // the last address two digits hold
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> s(sector::kSize, 0xA5);
    sector::WriteHeader(s.data(), c.lba, 1);
    EXPECT_TRUE(sector::HasSync(s.data())) << c.lba;
    EXPECT_EQ(s[sector::kHeaderOffset], c.msf[0]) << c.lba;
    EXPECT_EQ(s[sector::kHeaderOffset + 1], c.msf[1]) << c.lba;
    EXPECT_EQ(s[sector::kHeaderOffset + 2], c.msf[2]) << c.lba;
    EXPECT_EQ(s[sector::kModeOffset], 1) << c.lba;
    // Nothing after the header is touched.
    EXPECT_EQ(s[sector::kSubheaderOffset], 0xA5) << c.lba;
  }
}

TEST(SectorHeader, BcdRoundTripsEveryTwoDigitValueAndRefusesOtherNibbles) {
  for (uint64_t v = 0; v < 100; ++v) {
    EXPECT_EQ(sector::Bcd(v), (v / 10) * 16 + v % 10) << v;
    EXPECT_EQ(sector::FromBcd(sector::Bcd(v)), std::optional<uint8_t>(v)) << v;
  }
  for (uint8_t b : {0x0A, 0xA0, 0x9F, 0xFF}) EXPECT_FALSE(sector::FromBcd(b).has_value()) << int(b);
}

TEST(SectorHeader, Mode2Form1HeaderMarksADataSector) {
  std::vector<uint8_t> s(sector::kSize, 0xA5);
  sector::WriteMode2Form1Header(s.data(), 16);
  EXPECT_TRUE(sector::IsMode2Form1(s.data()));
  EXPECT_EQ(s[sector::kHeaderOffset + 2], 0x16);  // frame 166 = 00:02:16
  const std::vector<uint8_t> subheader(s.begin() + sector::kSubheaderOffset,
                                       s.begin() + sector::kPayloadOffset);
  EXPECT_EQ(subheader, (std::vector<uint8_t>{0, 0, 0x08, 0, 0, 0, 0x08, 0}));
  EXPECT_EQ(s[sector::kPayloadOffset], 0xA5);
}

}  // namespace
}  // namespace zp
