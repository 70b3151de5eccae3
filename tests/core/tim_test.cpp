// TIM header rules: kinds, widths, sizes, and the header block reader.
#include <gtest/gtest.h>

#include <vector>

#include "core/tim.h"

namespace zp {
namespace {

// Each defined mode byte maps to a kind code, and each kind to a file-name suffix and a display
// name. Kinds are not small counters: 4-bit without CLUT is 41 and 8-bit with CLUT is 8, so the
// table, not arithmetic, fixes them.
TEST(ModeTable, KindsSuffixesAndNames) {
  struct Case {
    uint8_t mode, kind;
    const char* suffix;
    const char* name;
  } cases[] = {
      {0, 41, "4nc", "4-bit (without CLUT)"},   {1, 81, "8nc", "8-bit (without CLUT)"},
      {2, 16, "16nc", "16-bit (without CLUT)"}, {3, 24, "24nc", "24-bit (without CLUT)"},
      {4, 48, "Mix04", "Mixed (without CLUT)"}, {8, 4, "4c", "4-bit (with CLUT)"},
      {9, 8, "8c", "8-bit (with CLUT)"},        {10, 161, "16c", "16-bit (with CLUT)"},
      {11, 241, "24c", "24-bit (with CLUT)"},   {12, 64, "Mix0C", "Mixed (with CLUT)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KindOfMode(c.mode), c.kind) << int(c.mode);
    EXPECT_EQ(NameSuffix(c.kind), c.suffix);
    EXPECT_EQ(ModeName(c.kind), c.name);
    EXPECT_TRUE(IsTimMode(c.mode));
  }
  // The kind starts at 8 so that SetKindFromMode changing it for a mode outside the table would
  // show.
  for (int mode : {5, 6, 7, 13, 16, 255}) {
    EXPECT_FALSE(IsTimMode(static_cast<uint8_t>(mode)));
    TimHeader h;
    h.kind = 8;
    h.mode = static_cast<uint8_t>(mode);
    SetKindFromMode(h);
    EXPECT_EQ(h.kind, 8) << "mode " << mode << " must leave the kind alone";
  }
  // A kind code missing from the table, such as 0 or 7, gets an empty suffix rather than a
  // failure.
  EXPECT_EQ(NameSuffix(0), "");
  EXPECT_EQ(NameSuffix(7), "");
}

// The mode byte is the depth index 0 to 3, plus 8 when a CLUT is present. For example, 8-bit with
// a CLUT gives 1 + 8 = 9.
TEST(ModeByte, DepthAndClutFlagGiveTheMode) {
  using tim::Depth;
  struct Case {
    Depth depth;
    bool withClut;
    uint8_t mode, kind;
  } cases[] = {
      {Depth::k4Bit, false, 0, kKind4NoClut}, {Depth::k8Bit, false, 1, kKind8NoClut},
      {Depth::k16Bit, false, 2, kKind16},     {Depth::k24Bit, false, 3, kKind24},
      {Depth::k4Bit, true, 8, kKind4Clut},    {Depth::k8Bit, true, 9, kKind8Clut},
      {Depth::k16Bit, true, 10, kKind16Clut}, {Depth::k24Bit, true, 11, kKind24Clut},
  };
  for (const Case& c : cases) {
    const uint8_t mode = tim::ModeByte(c.depth, c.withClut);
    EXPECT_EQ(mode, c.mode) << int(c.depth) << " " << c.withClut;
    EXPECT_EQ(KindOfMode(mode), c.kind) << int(mode);
    EXPECT_EQ(ModeHasClut(mode), c.withClut) << int(mode);
  }
}

// The width field counts 16-bit units. In 4-bit modes a unit is 4 pixels, in 8-bit modes 2, and in
// 16-bit and mixed modes 1. In 24-bit modes it is two thirds of the units rounded to nearest, so 4
// units give 2.67, which becomes 3, and 1024 give 682.67, which becomes 683. The result keeps 16
// bits, so 0x4000 units at 4 pixels each (0x10000) give 0. An undefined mode such as 5 gives 0.
TEST(WidthInPixels, ByModeWithRoundingFor24Bit) {
  struct Case {
    uint8_t mode;
    uint16_t units, pixels;
  } cases[] = {
      {0, 4, 16}, {8, 4, 16},     {1, 5, 10},     {9, 5, 10}, {2, 7, 7}, {10, 7, 7},
      {4, 7, 7},  {12, 7, 7},     {3, 1, 1},      {3, 2, 1},  {3, 3, 2}, {11, 4, 3},
      {3, 5, 3},  {3, 1024, 683}, {8, 0x4000, 0},  // 16 bits kept: 0x10000 -> 0
      {5, 10, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WidthInPixels(c.mode, c.units), c.pixels) << int(c.mode) << "/" << c.units;
}

// The size comes from colours, counts and dimensions only. For h it is an 8-byte id block, plus a
// CLUT block of 12 + 16 × 1 × 2 = 44, plus an image block of 12 + 4 × 2 × 2 = 28, which totals 80.
// The image block then starts at 8 + 44 = 52. For largest it is 8 + 12 + 0x100000 + 12 + 0x200000
// = 0x300020.
TEST(EntrySize, FromFieldsNeverFromBlockLengths) {
  TimHeader h;
  h.mode = 8;
  h.clutColours = 16;
  h.clutCount = 1;
  h.imageWidth = 4;
  h.imageHeight = 2;
  h.clutLength = 999;  // ignored
  EXPECT_EQ(EntrySize(h), 80u);
  EXPECT_EQ(ExpectedImageLength(h), 28u);
  EXPECT_EQ(ImageBlockOffset(h), 52u);

  TimHeader smallest;
  smallest.mode = 2;
  smallest.imageWidth = 1;
  smallest.imageHeight = 1;
  EXPECT_EQ(EntrySize(smallest), tim::kMinEntrySize);

  TimHeader largest;
  largest.clutColours = 512;
  largest.clutCount = 1024;
  largest.imageWidth = 1024;
  largest.imageHeight = 1024;
  EXPECT_EQ(EntrySize(largest), 0x300020u);

  // IsGood holds only while the stored image length equals the expected 28.
  h.imageLength = 28;
  EXPECT_TRUE(IsGood(h));
  h.imageLength = 40;
  EXPECT_FALSE(IsGood(h));
}

// Each call reads one block's fixed fields at the cursor and advances it: 8 bytes for id and
// flags, 12 for the CLUT head. The CLUT entries are not read, so the test steps over their 32
// bytes itself before reading the image head.
TEST(ReadHeaderBlock, ReadsAllThreeBlocksAndStopsAtTheEnd) {
  // mode 8, CLUT block: length 0x2C, org (1,2), 16 colours, 1 CLUT,
  // then 32 bytes of CLUT, image block: length 28, org (3,4), 4 x 2.
  std::vector<uint8_t> b = {0x10, 0, 0, 0, 8, 0, 0, 0,  //
                            0x2C, 0, 0, 0, 1, 0, 2, 0, 16, 0, 1, 0};
  b.resize(b.size() + 32, 0xEE);
  std::vector<uint8_t> img = {28, 0, 0, 0, 3, 0, 4, 0, 4, 0, 2, 0};
  b.insert(b.end(), img.begin(), img.end());
  Container c{b.data(), b.size(), false};

  TimHeader h;
  uint64_t cur = 0;
  ReadHeaderBlock(h, c, cur, HeaderBlock::kIdFlags);
  EXPECT_EQ(cur, 8u);
  EXPECT_EQ(h.id, 0x10);
  EXPECT_EQ(h.mode, 8);
  ReadHeaderBlock(h, c, cur, HeaderBlock::kClut);
  EXPECT_EQ(cur, 20u);
  EXPECT_EQ(h.clutLength, 0x2Cu);
  EXPECT_EQ(h.clutOrgX, 1);
  EXPECT_EQ(h.clutOrgY, 2);
  EXPECT_EQ(h.clutColours, 16);
  EXPECT_EQ(h.clutCount, 1);
  cur += 32;
  ReadHeaderBlock(h, c, cur, HeaderBlock::kImage);
  EXPECT_EQ(h.imageLength, 28u);
  EXPECT_EQ(h.imageOrgX, 3);
  EXPECT_EQ(h.imageOrgY, 4);
  EXPECT_EQ(h.imageWidth, 4);
  EXPECT_EQ(h.imageHeight, 2);

  // A container that ends after the id byte leaves the other bytes at 0.
  std::vector<uint8_t> cut = {0x10};
  // With one byte available, only the id is read and the cursor moves by 1. The fields that were
  // not read keep their zero defaults.
  TimHeader t;
  cur = 0;
  ReadHeaderBlock(t, Container{cut.data(), cut.size(), false}, cur, HeaderBlock::kIdFlags);
  EXPECT_EQ(t.id, 0x10);
  EXPECT_EQ(t.version, 0);
  EXPECT_EQ(t.mode, 0);
  EXPECT_EQ(cur, 1u);
}

TEST(ReadHeaderBlock, FollowsTheCursorAcrossASectorGap) {
  // Id and flag bytes that start 3 bytes before a payload end continue
  // after the 304-byte gap.
  std::vector<uint8_t> b(2352 * 2, 0xAA);
  const uint8_t head[8] = {0x10, 1, 0, 0, 9, 0, 0, 0};
  for (int k = 0; k < 3; ++k) b[2069 + k] = head[k];
  for (int k = 3; k < 8; ++k) b[2376 + k - 3] = head[k];
  TimHeader h;
  uint64_t cur = 2069;
  // With the final flag set, the bytes are read as 2352-byte raw sectors. The payload ends at
  // 2072, and the next one starts at 2352 + 24 = 2376. So bytes 3 to 7 come from 2376 onward, and
  // the cursor ends at 2376 + 5 = 2381.
  ReadHeaderBlock(h, Container{b.data(), b.size(), true}, cur, HeaderBlock::kIdFlags);
  EXPECT_EQ(h.id, 0x10);
  EXPECT_EQ(h.version, 1);
  EXPECT_EQ(h.mode, 9);
  EXPECT_EQ(cur, 2381u);
}

}  // namespace
}  // namespace zp
