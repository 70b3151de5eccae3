// Inputs the fuzz targets found faults with, each checked here once more:
// palette offsets at the ends of the int range, and CLUT modes whose CLUT
// block holds no colours.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>

#include "support/file_helpers.h"
#include "support/tim_builder.h"
#include "view/decode.h"
#include "view/entry.h"

namespace zp {
namespace {

using test::BuildTim;
using test::TimSpec;

Entry Indexed(uint8_t kind, uint16_t colours, uint16_t cluts) {
  Entry e;
  e.header.kind = kind;
  e.header.mode = kind == kKind4Clut ? 8 : kind == kKind8Clut ? 9 : kind == kKind4NoClut ? 0 : 1;
  e.header.clutColours = colours;
  e.header.clutCount = cluts;
  e.header.widthPixels = 4;
  e.header.imageHeight = 1;
  e.header.imageWidth = 1;
  for (uint32_t i = 0; i < uint32_t(colours) * cluts; ++i) e.clut.push_back(uint16_t(i + 1));
  e.pixels = {0, 1, 2, 15};
  return e;
}

// Any offset, added to any index, is taken modulo the CLUT (kinds 4 and 8)
// or by the palette-file rule (41 and 81) without overflowing.
TEST(FuzzRegressionTest, PaletteOffsetsAtTheEndsOfTheIntRange) {
  struct Case {
    uint8_t kind;
    int offset;
    uint16_t index;
    int64_t wantSlot;  // -1: black
  };
  const int64_t kMax = INT_MAX;
  const int64_t kMin = INT_MIN;
  const Case cases[] = {
      {kKind4Clut, INT_MAX, 1, (kMax + 1) % 16},
      {kKind4Clut, INT_MAX, 255, (kMax + 255) % 16},
      {kKind4Clut, INT_MIN, 0, ((kMin % 16) + 16) % 16},
      {kKind8Clut, INT_MAX, 200, (kMax + 200) % 16},
      {kKind4NoClut, INT_MAX, 255, (kMax + 255) % 256},
      {kKind8NoClut, INT_MIN, 3, -1},          // (L + s) % 256 is negative
      {kKind8NoClut, -2, 1, (300 - 1) % 256},  // (L + s) % 256
  };
  for (const Case& c : cases) {
    Entry e = Indexed(c.kind, 16, 1);
    std::vector<Rgb> row(300);
    for (size_t i = 0; i < row.size(); ++i) row[i] = Rgb{uint8_t(i), uint8_t(i >> 8), 7};
    PaletteTable palette = UsesPaletteFile(c.kind) ? PaletteFromRow(row) : PaletteFromClut(e);
    const Rgb want = c.wantSlot < 0 ? Rgb{} : palette.rows[0][size_t(c.wantSlot)];
    EXPECT_EQ(IndexedColour(e, palette, 0, c.offset, c.index), want)
        << "kind " << int(c.kind) << " offset " << c.offset << " index " << c.index;
    RenderSettings s;
    s.paletteOffset = c.offset;
    EXPECT_TRUE(Render(e, palette, s).ok());
  }
  // A CLUT selector at the end of the int range is refused, not overflowed.
  Entry e = Indexed(kKind4Clut, 16, 1);
  RenderSettings s;
  s.clut = INT_MAX;
  Result<Rendered> r = Render(e, PaletteFromClut(e), s);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.message().find("2147483648"), std::string::npos) << r.message();
}

// A CLUT mode with zero colours or zero CLUTs puts its image block straight
// after an empty CLUT block, which the entry size and the BMP conversion do
// not allow for: the converted TIM overwrote the image block header. Such a
// header is refused on opening, as the scanner never lists it.
TEST(FuzzRegressionTest, ClutModeWithoutClutWordsIsNotOpened) {
  const test::TempDir scratch;
  const std::string dir = scratch.path();
  for (uint8_t mode : {8, 9, 10, 11}) {
    for (auto [colours, count] : {std::pair<uint16_t, uint16_t>{0, 1}, {8, 0}, {0, 0}}) {
      TimSpec spec{
          .mode = mode, .clutColours = colours, .clutCount = count, .width = 4, .height = 2};
      const std::string path = dir + "t.tim";
      test::WriteBytes(path, BuildTim(spec));
      OpenFailure why = OpenFailure::kNone;
      Result<Entry> e = OpenEntry(path, 0, 1000, {}, &why);
      EXPECT_FALSE(e.ok()) << int(mode) << " " << colours << "x" << count;
      EXPECT_EQ(why, OpenFailure::kBadSize);
    }
  }
}

}  // namespace
}  // namespace zp
