// Borrowed palettes: the palette file of a borrowed CLUT is the file a pick
// of the same row writes, a find without a CLUT drawn through it gives the
// picture of the same pixels stored with that CLUT, and words at an offset
// are read through the container cursor.
#include <gtest/gtest.h>

#include "core/container.h"
#include "core/sector.h"
#include "support/tim_builder.h"
#include "view/borrowed_palette.h"
#include "view/palette_file.h"

namespace zp {
namespace {

using test::BuildTim;
using test::TempDir;

Entry OpenBytes(const TempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  test::WriteBytes(dir / name, bytes);
  Result<Entry> e = OpenEntry(dir / name, 0, bytes.size());
  EXPECT_TRUE(e.ok()) << e.message();
  return e.ok() ? *e : Entry{};
}

// CLUT words with STP set on some and black with and without STP, so the
// transparency pair (0,0,0)/(1,0,0) is in play.
std::vector<uint16_t> ClutWordsFor(size_t count) {
  std::vector<uint16_t> words(count);
  for (size_t i = 0; i < count; ++i) words[i] = uint16_t(i * 0x1357 + (i % 3 == 0 ? 0x8000 : 0));
  words[1] = 0x0000;
  words[2] = 0x8000;
  return words;
}

TEST(BorrowedPalette, IsThePickedRowAndDrawsTheStoredPicture) {
  struct Case {
    uint8_t clutMode, plainMode;
    uint16_t colours;
    int clut;  // from 0
  } cases[] = {{8, 0, 16, 1}, {9, 1, 256, 1}, {8, 0, 16, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.clutMode) * 1000 + c.clut);
    TempDir dir;
    std::vector<uint8_t> pixels(64);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 37 + 5);
    const std::vector<uint16_t> clut = ClutWordsFor(size_t(c.colours) * 2);
    Entry lender = OpenBytes(dir, "lender.tim",
                             BuildTim({.mode = c.clutMode,
                                       .clutColours = c.colours,
                                       .clutCount = 2,
                                       .clut = clut,
                                       .width = 8,
                                       .height = 4,
                                       .data = pixels}));
    Entry borrower =
        OpenBytes(dir, "borrower.tim",
                  BuildTim({.mode = c.plainMode, .width = 8, .height = 4, .data = pixels}));
    ASSERT_EQ(BorrowedColourCount(borrower.header.kind), c.colours);
    ASSERT_TRUE(CanLendClut(lender, c.colours));

    Result<std::vector<uint16_t>> words = LentClutWords(lender, c.clut, c.colours);
    ASSERT_TRUE(words.ok()) << words.message();
    ASSERT_TRUE(WritePaletteFile(dir / "borrowed.bmp", BorrowedPaletteRow(*words)).ok());
    // A pick writes the row of the table the CLUT view shows.
    const PaletteTable table = PaletteFromClut(lender);
    const std::vector<Rgb>& shown = table.rows[size_t(c.clut)];
    ASSERT_TRUE(WritePaletteFile(dir / "picked.bmp", PickedPaletteRow(shown)).ok());
    EXPECT_EQ(test::ReadBytes(dir / "borrowed.bmp"), test::ReadBytes(dir / "picked.bmp"));

    Result<std::vector<Rgb>> row = LoadPaletteFile(dir / "borrowed.bmp");
    ASSERT_TRUE(row.ok());
    for (bool transparency : {false, true}) {
      Result<Rendered> stored =
          Render(lender, PaletteFromClut(lender), {.clut = c.clut, .transparency = transparency});
      Result<Rendered> borrowed =
          Render(borrower, PaletteFromRow(*row), {.transparency = transparency});
      ASSERT_TRUE(stored.ok() && borrowed.ok());
      EXPECT_EQ(borrowed->display.pixels, stored->display.pixels);
      EXPECT_EQ(borrowed->exported.pixels, stored->exported.pixels);
      EXPECT_EQ(borrowed->transparentCount, stored->transparentCount);
    }
  }
}

TEST(BorrowedPalette, LendersNeedEnoughColoursAndTheNamedClut) {
  TempDir dir;
  Entry small = OpenBytes(dir, "a.tim", BuildTim({.mode = 9, .clutColours = 16, .clutCount = 3}));
  Entry plain = OpenBytes(dir, "b.tim", BuildTim({.mode = 2}));
  EXPECT_TRUE(CanLendClut(small, 16));
  EXPECT_FALSE(CanLendClut(small, 256));
  EXPECT_FALSE(CanLendClut(plain, 16));
  EXPECT_TRUE(LentClutWords(small, 2, 16).ok());
  EXPECT_FALSE(LentClutWords(small, 3, 16).ok());
  EXPECT_FALSE(LentClutWords(small, -1, 16).ok());
  EXPECT_FALSE(LentClutWords(small, 0, 256).ok());
  EXPECT_EQ(BorrowedColourCount(kKind4Clut), 0);
  EXPECT_EQ(BorrowedColourCount(kKind16), 0);
}

TEST(BorrowedPalette, WordsAtAnOffsetStepOverSectorGaps) {
  TempDir dir;
  std::vector<uint8_t> bytes;
  const std::vector<uint16_t> words = ClutWordsFor(16);
  for (uint16_t w : words) {
    bytes.push_back(uint8_t(w));
    bytes.push_back(uint8_t(w >> 8));
  }
  std::vector<uint8_t> raw = test::BlankRawImage(3);
  // Seven bytes before the first payload's end: the fourth word is split by
  // the gap.
  const uint64_t at = sector::kPayloadEnd - 7;
  test::PutStream(raw, true, at, bytes);
  test::WriteBytes(dir / "disc.bin", raw);
  Result<std::vector<uint16_t>> read = ReadContainerWords(dir / "disc.bin", at, 16);
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(*read, words);
  // Too close to the end of the image.
  EXPECT_FALSE(
      ReadContainerWords(dir / "disc.bin", 3 * sector::kSize - sector::kTailSize - 20, 16).ok());
  EXPECT_FALSE(ReadContainerWords(dir / "none.bin", 0, 16).ok());
}

}  // namespace
}  // namespace zp
