// The check rules and their texts: the first rule a header breaks, and which
// rules send a find to the bad list.
#include "core/tim_check.h"

#include <gtest/gtest.h>

#include <string>

namespace zp {
namespace {

// A clean 8-bit header with one CLUT of 256 colours and a 64 x 64 unit
// image: CLUT block 524 bytes, image block 8204 bytes.
TimHeader Clean8Bit() {
  TimHeader h;
  h.id = tim::kId;
  h.mode = 9;
  h.clutColours = 256;
  h.clutCount = 1;
  h.clutLength = 524;
  h.imageWidth = 64;
  h.imageHeight = 64;
  h.imageLength = 8204;
  return h;
}

TEST(CheckRules, FirstBrokenRuleAndItsText) {
  struct Case {
    const char* what;
    void (*change)(TimHeader&);
    CheckRule rule;
    const char* text;
    bool good;
  } cases[] = {
      {"clean", [](TimHeader&) {}, CheckRule::kNone, "OK", true},
      {"image block length +2", [](TimHeader& h) { h.imageLength += 2; }, CheckRule::kImageLength,
       "image block length 8206, expected 8204 (+2)", false},
      {"image block length -2", [](TimHeader& h) { h.imageLength -= 2; }, CheckRule::kImageLength,
       "image block length 8202, expected 8204 (-2)", false},
      {"image block length far too small", [](TimHeader& h) { h.imageLength = 28; },
       CheckRule::kImageLength, "image block length 28, expected 8204 (-8176)", false},
      {"CLUT block length off by 4", [](TimHeader& h) { h.clutLength += 4; },
       CheckRule::kClutLength, "CLUT block length 528, expected 524", true},
      // 0x00007C48 read leniently: mode 8, bits 4-7 0x40 set aside.
      {"flag word junk in bits 4-15",
       [](TimHeader& h) {
         h.mode = 8;
         h.modeHighBits = 0x40;
         h.reserved3 = 0x7C;
       },
       CheckRule::kFlagWord, "flag word 0x00007C48: bits above the mode are set (lenient find)",
       false},
      {"non-zero reserved byte 5", [](TimHeader& h) { h.reserved3 = 0xF6; }, CheckRule::kFlagWord,
       "flag word 0x0000F609: bits above the mode are set (lenient find)", false},
      {"reserved byte 7", [](TimHeader& h) { h.reserved5 = 1; }, CheckRule::kFlagWord,
       "flag word 0x01000009: bits above the mode are set (lenient find)", false},
      // Several rules broken: the text names the first, which is one that
      // decides the list whenever the find is bad.
      {"junk and a wrong image length",
       [](TimHeader& h) {
         h.reserved4 = 0x28;
         h.imageLength += 2;
       },
       CheckRule::kFlagWord, "flag word 0x00280009: bits above the mode are set (lenient find)",
       false},
      {"wrong CLUT and image lengths",
       [](TimHeader& h) {
         h.clutLength = 44;
         h.imageLength += 2;
       },
       CheckRule::kImageLength, "image block length 8206, expected 8204 (+2)", false},
      {"bytes 2-3 of the id word", [](TimHeader& h) { h.reserved2 = 5; }, CheckRule::kIdWord,
       "id word 0x05000010: bytes 2-3 are not zero", false},
      {"version 1 is no fault", [](TimHeader& h) { h.version = 1; }, CheckRule::kNone, "OK", true},
  };
  for (const Case& c : cases) {
    TimHeader h = Clean8Bit();
    c.change(h);
    EXPECT_EQ(FirstBrokenRule(h), c.rule) << c.what;
    EXPECT_EQ(CheckText(h), c.text) << c.what;
    EXPECT_EQ(ListedGood(h), c.good) << c.what;
  }
}

TEST(CheckRules, ClutLengthOnlyCountsWithAClutBlock) {
  TimHeader h;
  h.id = tim::kId;
  h.mode = 2;
  h.imageWidth = 1;
  h.imageHeight = 1;
  h.imageLength = 14;
  h.clutLength = 99;  // no CLUT block: nothing to compare it with
  EXPECT_EQ(CheckText(h), "OK");
}

TEST(KeepModeBits, SplitsTheStoredModeByte) {
  TimHeader h;
  h.mode = 0x98;
  h.reserved3 = 0xFE;
  h.reserved4 = 0x48;
  KeepModeBits(h);
  EXPECT_EQ(h.mode, 8);
  EXPECT_EQ(h.modeHighBits, 0x90);
  EXPECT_EQ(StoredModeByte(h), 0x98);
  EXPECT_EQ(FlagWord(h), 0x0048FE98u);
  EXPECT_TRUE(FlagBitsAboveMode(h));
  KeepModeBits(h);  // reading it twice changes nothing
  EXPECT_EQ(h.mode, 8);
  EXPECT_EQ(FlagWord(h), 0x0048FE98u);
}

}  // namespace
}  // namespace zp
