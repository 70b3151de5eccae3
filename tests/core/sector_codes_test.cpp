// EDC and P/Q parity: the tables' telling entries, known answers, and an
// independent check of the parity equations written from the code's
// definition (polynomial arithmetic, no tables).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/container.h"
#include "core/ecc.h"
#include "core/edc.h"
#include "core/sector_header.h"
#include "support/sector_reference.h"

namespace zp {
namespace {

// A Mode 2 sector with the sync pattern and the given mode and submode
// bytes; everything else is filler.
std::vector<uint8_t> SectorWith(uint8_t mode, uint8_t submode) {
  std::vector<uint8_t> s(sector::kSize, 0xA5);
  std::copy(sector::kSync.begin(), sector::kSync.end(), s.begin());
  s[sector::kModeOffset] = mode;
  s[sector::kSubmodeOffset] = submode;
  return s;
}

TEST(SectorCheck, SyncModeAndForm) {
  struct Case {
    const char* name;
    uint8_t mode, submode;
    bool mode2, form2;
  } cases[] = {
      {"Form 1 data", 2, 0x08, true, false},     {"Form 2 audio", 2, 0x64, true, true},
      {"Form 2 bit alone", 2, 0x20, true, true}, {"all bits but Form 2", 2, 0xDF, true, false},
      {"Mode 1", 1, 0x00, false, false},         {"Mode 0", 0, 0x20, false, true},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> s = SectorWith(c.mode, c.submode);
    EXPECT_TRUE(sector::HasSync(s.data())) << c.name;
    EXPECT_EQ(sector::IsMode2(s.data()), c.mode2) << c.name;
    EXPECT_EQ(sector::IsForm2(s.data()), c.form2) << c.name;
    EXPECT_EQ(sector::IsMode2Form1(s.data()), c.mode2 && !c.form2) << c.name;
  }
  // The sync pattern is exact: any one of its twelve bytes changed breaks it.
  for (size_t i = 0; i < sector::kSyncSize; ++i) {
    std::vector<uint8_t> s = SectorWith(2, 0);
    s[i] ^= 0x01;
    EXPECT_FALSE(sector::HasSync(s.data())) << "byte " << i;
  }
}

TEST(EdcTable, TellingEntries) {
  const auto& t = edc::Table();
  struct Case {
    int index;
    uint32_t value;
  } cases[] = {{0, 0},          {1, 0x90910101},   {2, 0x91210201},
               {3, 0x01B00300}, {128, 0xD8018001}, {255, 0x7070FF00}};
  for (const Case& c : cases) EXPECT_EQ(t[c.index], c.value) << "entry " << c.index;
}

TEST(Edc, KnownAnswers) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(edc::Compute(abc, 3), 0x911614F3u);

  std::vector<uint8_t> zeros(2056, 0);
  EXPECT_EQ(edc::Compute(zeros.data(), zeros.size()), 0u);

  std::vector<uint8_t> form1(2056, 0);
  const uint8_t sub[8] = {0, 0, 8, 0, 0, 0, 8, 0};
  std::memcpy(form1.data(), sub, 8);
  EXPECT_EQ(edc::Compute(form1.data(), form1.size()), 0x9481880Bu);
  // Running updates in pieces equal one pass.
  EXPECT_EQ(edc::Update(edc::Compute(form1.data(), 1000), form1.data() + 1000, 1056), 0x9481880Bu);
}

TEST(ParityTable, TellingEntries) {
  const auto& t = ecc::ParityTable();
  struct Case {
    int row, value;
    uint16_t entry;
  } cases[] = {{0, 1, 0xAEAF},  {0, 2, 0x4143},     {19, 1, 0xF5F4},
               {42, 1, 0x0302}, {42, 0x80, 0x9D1D}, {7, 0, 0x0000}};
  for (const Case& c : cases)
    EXPECT_EQ(t[c.row][c.value], c.entry) << "row " << c.row << " value " << c.value;
}

std::vector<uint8_t> RandomSector(uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> s(sector::kSize);
  for (auto& b : s) b = static_cast<uint8_t>(rng());
  sector::WriteHeader(s.data(), 0, sector::kMode2);
  return s;
}

TEST(RegenerateSector, MatchesIndependentReference) {
  for (uint32_t seed : {1u, 2u, 3u, 99u}) {
    std::vector<uint8_t> s = RandomSector(seed);
    std::vector<uint8_t> before = s;
    ecc::RegenerateSector(s.data());
    // Sync, header, subheader and user data untouched.
    EXPECT_EQ(0, std::memcmp(s.data(), before.data(), sector::kEdcOffset));
    EXPECT_TRUE(test::ReferenceForm1Valid(s.data())) << "seed " << seed;
    EXPECT_TRUE(ecc::Form1SectorValid(s.data()));
  }
}

TEST(RegenerateSector, IdempotentAndHeaderBlind) {
  std::vector<uint8_t> s = RandomSector(7);
  ecc::RegenerateSector(s.data());
  std::vector<uint8_t> once = s;
  ecc::RegenerateSector(s.data());
  EXPECT_EQ(s, once);

  // A different header changes neither EDC nor parity.
  s[12] = 0x12;
  s[13] = 0x34;
  s[14] = 0x56;
  ecc::RegenerateSector(s.data());
  EXPECT_EQ(0, std::memcmp(s.data() + sector::kEdcOffset, once.data() + sector::kEdcOffset,
                           sector::kSize - sector::kEdcOffset));
  EXPECT_EQ(s[12], 0x12);
}

TEST(RegenerateSector, DetectsOneFlippedByte) {
  std::vector<uint8_t> s = RandomSector(11);
  ecc::RegenerateSector(s.data());
  for (size_t at : {size_t{16}, size_t{24}, size_t{1000}, size_t{2071}, size_t{2072}, size_t{2100},
                    size_t{2300}, size_t{2351}}) {
    std::vector<uint8_t> bad = s;
    bad[at] ^= 0x01;
    EXPECT_FALSE(ecc::Form1SectorValid(bad.data())) << "byte " << at;
    EXPECT_FALSE(test::ReferenceForm1Valid(bad.data())) << "byte " << at;
  }
}

// Mode 1: EDC over sync, header and data, eight zero bytes, and parity with
// the header counted; checked against the independent reference, and the
// mode byte picks the regeneration.
TEST(RegenerateMode1Sector, MatchesIndependentReferenceAndCountsTheHeader) {
  for (uint32_t seed : {4u, 5u, 98u}) {
    std::vector<uint8_t> s = RandomSector(seed);
    s[15] = 1;
    const std::vector<uint8_t> before = s;
    ASSERT_TRUE(ecc::RegenerateDataSector(s.data()));
    EXPECT_EQ(0, std::memcmp(s.data(), before.data(), sector::kMode1EdcOffset));
    EXPECT_TRUE(test::ReferenceMode1Valid(s.data())) << "seed " << seed;
    EXPECT_FALSE(test::ReferenceForm1Valid(s.data())) << "seed " << seed;
    EXPECT_TRUE(ecc::Mode1SectorValid(s.data()));
    for (size_t at : {size_t{0}, size_t{14}, size_t{16}, size_t{2063}, size_t{2064}, size_t{2070},
                      size_t{2076}, size_t{2351}}) {
      std::vector<uint8_t> bad = s;
      bad[at] ^= 0x01;
      EXPECT_FALSE(ecc::Mode1SectorValid(bad.data())) << "byte " << at;
      EXPECT_FALSE(test::ReferenceMode1Valid(bad.data())) << "byte " << at;
    }
    // A new header gives another EDC and parity.
    std::vector<uint8_t> moved = s;
    moved[14] ^= 0x01;
    ecc::RegenerateMode1Sector(moved.data());
    EXPECT_TRUE(test::ReferenceMode1Valid(moved.data()));
    EXPECT_NE(
        0, std::memcmp(moved.data() + sector::kMode1EdcOffset, s.data() + sector::kMode1EdcOffset,
                       sector::kSize - sector::kMode1EdcOffset));
  }
  // Mode 2 Form 1 as before; Form 2 and other modes are left alone.
  std::vector<uint8_t> form1 = RandomSector(6);
  form1[sector::kSubmodeOffset] &= static_cast<uint8_t>(~sector::kSubmodeForm2);
  ASSERT_TRUE(ecc::RegenerateDataSector(form1.data()));
  EXPECT_TRUE(test::ReferenceForm1Valid(form1.data()));
  for (auto change :
       {+[](std::vector<uint8_t>& s) { s[sector::kSubmodeOffset] |= 0x20; },
        +[](std::vector<uint8_t>& s) { s[15] = 0; }, +[](std::vector<uint8_t>& s) { s[15] = 3; }}) {
    std::vector<uint8_t> s = RandomSector(7);
    change(s);
    const std::vector<uint8_t> before = s;
    EXPECT_FALSE(ecc::RegenerateDataSector(s.data()));
    EXPECT_EQ(s, before);
  }
}

}  // namespace
}  // namespace zp
