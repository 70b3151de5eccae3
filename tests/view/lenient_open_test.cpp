// Opening finds by the lenient header rule: they decode through the low four
// bits of their flag word, exactly as the same TIM with a clean flag word,
// and show their header as stored.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/hex.h"
#include "core/tim.h"
#include "support/file_helpers.h"
#include "support/tim_builder.h"
#include "view/entry.h"

namespace zp {
namespace {

using test::BuildTim;
using test::TimSpec;

class LenientOpenTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = dir_ + name;
    test::WriteBytes(path, bytes);
    return path;
  }
  static Result<Entry> Open(const std::string& path, uint64_t size, bool lenient) {
    OpenOptions o;
    o.lenient = lenient;
    return OpenEntry(path, 0, size, o);
  }
  test::TempDir temp_;  // removed with everything in it, also after a failure
  std::string dir_ = temp_.path();
};

void ExpectSameDecoding(const Entry& dirty, const Entry& clean, const std::string& what) {
  EXPECT_EQ(dirty.header.mode, clean.header.mode) << what;
  EXPECT_EQ(dirty.header.kind, clean.header.kind) << what;
  EXPECT_EQ(dirty.header.widthPixels, clean.header.widthPixels) << what;
  EXPECT_EQ(dirty.clut, clean.clut) << what;
  EXPECT_EQ(dirty.pixels, clean.pixels) << what;
  EXPECT_EQ(dirty.pixels24, clean.pixels24) << what;
  EXPECT_EQ(dirty.decoded(), clean.decoded()) << what;
}

TEST_F(LenientOpenTest, JunkFlagBitsDecodeLikeTheCleanFlagWord) {
  for (uint8_t mode : {0, 1, 2, 3, 4, 8, 9, 10, 11, 12}) {
    for (uint32_t junk : {0x7C40u, 0x55D0u, 0x6320u, 0xF600u, 0x01000000u}) {
      const std::string what = "mode " + std::to_string(mode) + " junk " + std::to_string(junk);
      TimSpec s{.mode = mode, .width = 3, .height = 2, .seed = 7};
      if (ModeHasClut(mode)) {
        s.clutColours = 16;
        s.clutCount = 2;
      }
      std::vector<uint8_t> clean = BuildTim(s);
      s.flagBits = junk;
      std::vector<uint8_t> dirty = BuildTim(s);
      std::string cleanPath = Write("clean.tim", clean);
      std::string dirtyPath = Write("dirty.tim", dirty);
      Result<Entry> c = Open(cleanPath, clean.size(), false);
      ASSERT_TRUE(c.ok()) << what << ": " << c.message();
      Result<Entry> d = Open(dirtyPath, dirty.size(), true);
      ASSERT_TRUE(d.ok()) << what << ": " << d.message();
      ExpectSameDecoding(*d, *c, what);
      // The clean TIM opens the same either way.
      Result<Entry> cl = Open(cleanPath, clean.size(), true);
      ASSERT_TRUE(cl.ok()) << what;
      ExpectSameDecoding(*cl, *c, what);
      EXPECT_EQ(cl->header.modeHighBits, 0) << what;
      // The header is shown as stored.
      std::vector<InfoRow> rows = InfoRows(d->header);
      EXPECT_EQ(rows[5].hex, Hex(dirty[4], 2)) << what;
      EXPECT_EQ(rows[6].hex, Hex(dirty[5], 2)) << what;
      EXPECT_EQ(rows.back().block, "Check");
      EXPECT_NE(rows.back().value.find("(lenient find)"), std::string::npos) << what;
    }
  }
}

TEST_F(LenientOpenTest, TheStrictOpeningStillRefusesAJunkModeByte) {
  std::vector<uint8_t> bytes =
      BuildTim({.mode = 8, .clutColours = 16, .clutCount = 1, .flagBits = 0x90, .seed = 1});
  std::string path = Write("junk.tim", bytes);
  OpenFailure why = OpenFailure::kNone;
  EXPECT_FALSE(OpenEntry(path, 0, bytes.size(), {}, &why).ok());
  EXPECT_EQ(why, OpenFailure::kNotATim);
  EXPECT_TRUE(Open(path, bytes.size(), true).ok());
  // Low four bits that are no mode stay refused.
  bytes[4] = 0x95;
  path = Write("junk5.tim", bytes);
  EXPECT_FALSE(Open(path, bytes.size(), true).ok());
}

// The two real files whose flag words carry junk, opened leniently, against
// copies of them whose flag word is cleaned to the low four bits.
TEST_F(LenientOpenTest, RealDirtyTextures) {
  struct Case {
    const char* name;
    uint8_t kind;
    const char* bpp;
    const char* check;
  } cases[] = {
      {"n00brom_font.tim", kKind4Clut, "98",
       "flag word 0x0048FE98: bits above the mode are set (lenient find)"},
      {"psn00b_tiles_256.tim", kKind8Clut, "09",
       "flag word 0x0028F609: bits above the mode are set (lenient find)"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> dirty = test::ReadRealTim(c.name);
    std::vector<uint8_t> clean = dirty;
    clean[4] &= 0x0F;
    clean[5] = clean[6] = clean[7] = 0;
    std::string dirtyPath = Write("dirty.tim", dirty);
    Result<Entry> d = Open(dirtyPath, dirty.size(), true);
    ASSERT_TRUE(d.ok()) << c.name << ": " << d.message();
    Result<Entry> cl = Open(Write("clean.tim", clean), clean.size(), false);
    ASSERT_TRUE(cl.ok()) << c.name;
    EXPECT_EQ(d->header.kind, c.kind) << c.name;
    ExpectSameDecoding(*d, *cl, c.name);
    EXPECT_FALSE(d->pixels.empty()) << c.name;
    std::vector<InfoRow> rows = InfoRows(d->header);
    EXPECT_EQ(rows[5].hex, c.bpp) << c.name;
    EXPECT_EQ(rows.back().value, c.check) << c.name;
    EXPECT_EQ(InfoRows(cl->header).back().value, "OK") << c.name;
  }
}

}  // namespace
}  // namespace zp
