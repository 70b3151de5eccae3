// Unpacking and rendering on hand-made finds of every kind: the 16-bit
// conversion, odd 24-bit rows, truncated and sector-split data, the palette
// offset at both ends, the transparency pair (0,0,0)/(1,0,0), and palette
// rows of finds without a CLUT.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/file_io.h"
#include "core/sector_header.h"
#include "support/file_helpers.h"
#include "support/tim_builder.h"
#include "view/decode.h"
#include "view/entry.h"

namespace zp {
namespace {

using test::BuildTim;
using test::TimSpec;

class DecodeTest : public ::testing::Test {
 protected:
  Entry Open(const std::vector<uint8_t>& bytes, uint64_t offset = 0, uint64_t count = 0) {
    std::string path = dir_ + "find.bin";
    test::WriteBytes(path, bytes);
    Result<Entry> e = OpenEntry(path, offset, count ? count : bytes.size());
    EXPECT_TRUE(e.ok()) << e.message();
    return e.ok() ? *e : Entry{};
  }
  test::TempDir temp_;  // removed with everything in it, also after a failure
  std::string dir_ = temp_.path();
};

TEST(ColourFrom16, KeepsStpInBitZeroOfRed) {
  struct Case {
    uint16_t v;
    Rgb c;
  } cases[] = {
      {0x0000, {0, 0, 0}},       {0x8000, {1, 0, 0}},   {0x7FFF, {248, 248, 248}},
      {0xFFFF, {249, 248, 248}}, {0x001F, {248, 0, 0}}, {0x03E0, {0, 248, 0}},
      {0x7C00, {0, 0, 248}},     {0x0421, {8, 8, 8}},   {0x8421, {9, 8, 8}},
  };
  for (const Case& c : cases) EXPECT_EQ(ColourFrom16(c.v), c.c) << std::hex << c.v;
}

TEST_F(DecodeTest, TwentyFourBitOddWidthSkipsOnePadBytePerRow) {
  // 5 units = 10 bytes per row: 3 pixels of 3 bytes and one pad byte.
  std::vector<uint8_t> data;
  for (int row = 0; row < 2; ++row) {
    for (int px = 0; px < 3; ++px) {
      uint8_t base = uint8_t(row * 0x40 + px * 0x10);
      data.insert(data.end(), {base, uint8_t(base + 1), uint8_t(base + 2)});
    }
    data.push_back(0xEE);  // pad
  }
  Entry e = Open(BuildTim({.mode = 3, .width = 5, .height = 2, .data = data}));
  ASSERT_EQ(e.header.widthPixels, 3);
  ASSERT_EQ(e.pixels24.size(), 6u);
  EXPECT_EQ(e.pixels24[0], 0x020100u);
  EXPECT_EQ(e.pixels24[2], 0x222120u);
  EXPECT_EQ(e.pixels24[3], 0x424140u);  // row 1 starts after the pad byte
  EXPECT_EQ(e.pixels24[5], 0x626160u);

  Result<Rendered> r = Render(e, {}, {.transparency = true});
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->exported.At(0, 0), 0xFF000102u);  // byte 0 is red
  EXPECT_EQ(r->display.At(2, 1), 0xFF606162u);

  // An even width has no pad: 3 units, 2 pixels per row.
  Entry even = Open(BuildTim({.mode = 11,
                              .clutColours = 1,
                              .clutCount = 1,
                              .width = 3,
                              .height = 2,
                              .data = {1, 2, 3, 4, 5, 6, 7, 8, 9}}));
  ASSERT_EQ(even.header.widthPixels, 2);
  EXPECT_EQ(even.pixels24[2], 0x090807u);
}

TEST_F(DecodeTest, BlackTwentyFourBitPixelsStayOpaque) {
  Entry e = Open(BuildTim({.mode = 3, .width = 3, .height = 1}));
  Result<Rendered> r = Render(e, {}, {.transparency = true, .background = 0xFF123456});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->transparentCount, 0u);
  EXPECT_EQ(r->exported.At(0, 0), 0xFF000000u);
  EXPECT_EQ(r->display.At(1, 0), 0xFF000000u);
}

TEST_F(DecodeTest, TruncatedDataDecodesAsZeros) {
  std::vector<uint8_t> full =
      BuildTim({.mode = 2, .width = 4, .height = 1, .data = {1, 0x80, 2, 0x80, 3, 0x80, 4, 0x80}});
  // Cut in the middle of the third pixel: its first byte exists, its second
  // does not, so it reads as 0 like the fourth.
  std::vector<uint8_t> cut(full.begin(), full.end() - 3);
  Entry e = Open(cut, 0, full.size());
  EXPECT_EQ(e.pixels, (std::vector<uint16_t>{0x8001, 0x8002, 0, 0}));

  std::vector<uint8_t> four = BuildTim({.mode = 0, .width = 1, .height = 2, .data = {0x21, 0x43}});
  four.resize(four.size() - 3);  // one image byte left
  Entry f = Open(four, 0, 24);
  EXPECT_EQ(f.pixels, (std::vector<uint16_t>{1, 2, 0, 0, 0, 0, 0, 0}));

  std::vector<uint8_t> t24 =
      BuildTim({.mode = 3, .width = 3, .height = 1, .data = {1, 2, 3, 4, 5}});
  t24.pop_back();  // the second pixel loses its last byte
  Entry g = Open(t24, 0, 26);
  EXPECT_EQ(g.pixels24, (std::vector<uint32_t>{0x030201, 0}));
}

// Lays `stream` into Mode 2 Form 1 sectors starting at stream position 0,
// gaps filled with bytes that must never show up in a decoded pixel.
std::vector<uint8_t> RawImage(const std::vector<uint8_t>& stream, size_t sectors) {
  std::vector<uint8_t> img(sectors * sector::kSize, 0xEE);
  for (size_t s = 0; s < sectors; ++s) {
    sector::WriteMode2Form1Header(img.data() + s * sector::kSize, s);
    for (size_t i = 0; i < sector::kPayloadSize && s * sector::kPayloadSize + i < stream.size();
         ++i)
      img[s * sector::kSize + sector::kPayloadOffset + i] = stream[s * sector::kPayloadSize + i];
  }
  return img;
}

TEST_F(DecodeTest, RawSectorImageStepsOverGaps) {
  // A 16-bit find starting 2000 bytes into the first payload: its header and
  // pixels cross into the second and third sectors.
  std::vector<uint8_t> data(2 * 40 * 60);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + 1);
  std::vector<uint8_t> tim = BuildTim({.mode = 2, .width = 40, .height = 60, .data = data});
  std::vector<uint8_t> stream(2000, 0x55);
  stream.insert(stream.end(), tim.begin(), tim.end());
  std::vector<uint8_t> raw = RawImage(stream, 4);

  Entry plain = Open(tim);
  Entry inRaw = Open(raw, 24 + 2000, tim.size());
  EXPECT_EQ(inRaw.header.imageWidth, 40);
  EXPECT_EQ(inRaw.pixels, plain.pixels);

  // The same image data as 8-bit with CLUT: the 16-bit CLUT words and the
  // image header straddle the boundary too.
  std::vector<uint8_t> tim8 = BuildTim(
      {.mode = 9, .clutColours = 256, .clutCount = 1, .width = 40, .height = 60, .data = data});
  std::vector<uint8_t> stream8(2040, 0x55);
  stream8.insert(stream8.end(), tim8.begin(), tim8.end());
  Entry raw8 = Open(RawImage(stream8, 4), 24 + 2040, tim8.size());
  EXPECT_EQ(raw8.pixels, Open(tim8).pixels);
}

TEST_F(DecodeTest, TransparencyPairOnSixteenBitFinds) {
  Entry e = Open(
      BuildTim({.mode = 2, .width = 3, .height = 1, .data = {0x00, 0x00, 0x00, 0x80, 0xFF, 0x7F}}));
  const uint32_t bg = 0xFF336699;
  Result<Rendered> on = Render(e, {}, {.transparency = true, .background = bg});
  ASSERT_TRUE(on.ok());
  EXPECT_EQ(on->transparentCount, 1u);
  EXPECT_EQ(on->display.pixels, (std::vector<uint32_t>{bg, 0xFF000000, 0xFFF8F8F8}));
  EXPECT_EQ(on->exported.pixels, (std::vector<uint32_t>{0x00000000, 0xFF000000, 0xFFF8F8F8}));

  Result<Rendered> off = Render(e, {}, {.transparency = false, .background = bg});
  ASSERT_TRUE(off.ok());
  EXPECT_EQ(off->transparentCount, 0u);
  EXPECT_EQ(off->display.pixels, (std::vector<uint32_t>{0xFF000000, 0xFF010000, 0xFFF8F8F8}));
  EXPECT_EQ(off->exported.pixels, off->display.pixels);

  Entry black = Open(BuildTim({.mode = 2, .width = 2, .height = 2}));
  Result<Rendered> all = Render(black, {}, {.transparency = true});
  ASSERT_TRUE(all.ok());
  EXPECT_TRUE(all->allTransparent());
}

TEST_F(DecodeTest, PaletteOffsetWrapsInsideTheSelectedClut) {
  // CLUT 1 holds colour k as red 8k; CLUT 2 as green 8k; colour 0 of CLUT 1
  // is black, which the transparency rule makes transparent.
  std::vector<uint16_t> clut(32);
  for (uint16_t k = 0; k < 16; ++k) {
    clut[k] = k;
    clut[16 + k] = uint16_t(k << 5);
  }
  // Pixels 3, 0, 15, 1 (two per byte, low nibble first).
  Entry e = Open(BuildTim({.mode = 8,
                           .clutColours = 16,
                           .clutCount = 2,
                           .clut = clut,
                           .width = 1,
                           .height = 1,
                           .data = {0x03, 0x1F}}));
  PaletteTable pal = PaletteFromClut(e);
  ASSERT_EQ(pal.rows.size(), 2u);
  auto reds = [&](int clutIndex, int offset) {
    Result<Rendered> r = Render(e, pal, {.clut = clutIndex, .paletteOffset = offset});
    EXPECT_TRUE(r.ok()) << r.message();
    std::vector<int> out;
    for (uint32_t v : r->exported.pixels)
      out.push_back(clutIndex == 0 ? RgbOf(v).r / 8 : RgbOf(v).g / 8);
    return out;
  };
  EXPECT_EQ(reds(0, 0), (std::vector<int>{3, 0, 15, 1}));
  EXPECT_EQ(reds(0, -3), (std::vector<int>{0, 13, 12, 14}));
  EXPECT_EQ(reds(0, 15), (std::vector<int>{2, 15, 14, 0}));
  EXPECT_EQ(reds(0, -15), (std::vector<int>{4, 1, 0, 2}));
  EXPECT_EQ(reds(1, 1), (std::vector<int>{4, 1, 0, 2}));

  Result<Rendered> t = Render(e, pal, {.clut = 0, .transparency = true});
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->transparentCount, 1u);
  EXPECT_EQ(t->exported.At(1, 0), 0u);

  EXPECT_FALSE(Render(e, pal, {.clut = 2}).ok());
}

TEST_F(DecodeTest, EightBitIndicesWrapModuloASmallClut) {
  std::vector<uint16_t> clut = {0x0001, 0x0002, 0x0003, 0x0004, 0x0005};
  Entry e = Open(BuildTim({.mode = 9,
                           .clutColours = 5,
                           .clutCount = 1,
                           .clut = clut,
                           .width = 2,
                           .height = 1,
                           .data = {4, 5, 12, 255}}));
  Result<Rendered> r = Render(e, PaletteFromClut(e), {});
  ASSERT_TRUE(r.ok());
  std::vector<int> got;
  for (uint32_t v : r->exported.pixels) got.push_back(RgbOf(v).r / 8);
  EXPECT_EQ(got, (std::vector<int>{5, 1, 3, 1}));  // 4, 5 mod 5, 12 mod 5, 255 mod 5
}

TEST_F(DecodeTest, PaletteFileRowsForFindsWithoutClut) {
  // 8-bit without CLUT, indices 0, 1, 20, 200.
  Entry e = Open(BuildTim({.mode = 1, .width = 2, .height = 1, .data = {0, 1, 20, 200}}));
  ASSERT_EQ(e.header.kind, kKind8NoClut);
  std::vector<Rgb> row(256);
  for (int i = 0; i < 256; ++i) row[size_t(i)] = Rgb{uint8_t(i), 7, 7};
  row[0] = Rgb{0, 0, 0};  // transparent under the rule
  row[1] = Rgb{1, 0, 0};  // opaque black under the rule
  PaletteTable pal = PaletteFromRow(row);

  Result<Rendered> r = Render(e, pal, {.transparency = true, .background = 0xFFABCDEF});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->display.pixels,
            (std::vector<uint32_t>{0xFFABCDEF, 0xFF000000, 0xFF140707, 0xFFC80707}));
  EXPECT_EQ(r->exported.At(0, 0), 0u);

  // Negative offsets count back from the row's end: (256 - 3) mod 256 for
  // index 0; positive ones wrap at 256.
  Result<Rendered> neg = Render(e, pal, {.paletteOffset = -3});
  ASSERT_TRUE(neg.ok());
  EXPECT_EQ(RgbOf(neg->exported.At(0, 0)).r, 253);
  EXPECT_EQ(RgbOf(neg->exported.At(1, 0)).r, 254);
  Result<Rendered> pos = Render(e, pal, {.paletteOffset = 100});
  ASSERT_TRUE(pos.ok());
  EXPECT_EQ(RgbOf(pos->exported.At(1, 0)).r, 101);
  EXPECT_EQ(RgbOf(pos->exported.At(3, 0)).r, 44);  // 300 mod 256

  // A picked row is 16 colours and black beyond: index 20 and 200 are black,
  // and so is index 0 with an offset that leaves the row.
  PaletteTable pp = PaletteFromRow(std::vector<Rgb>(row.begin(), row.begin() + 16));
  Result<Rendered> narrow = Render(e, pp, {});
  ASSERT_TRUE(narrow.ok());
  EXPECT_EQ(narrow->exported.At(2, 0), 0xFF000000u);
  EXPECT_EQ(narrow->exported.At(3, 0), 0xFF000000u);
  Result<Rendered> under = Render(e, pp, {.paletteOffset = -20});
  ASSERT_TRUE(under.ok());
  EXPECT_EQ(under->exported.At(0, 0), 0xFF000000u);  // 16 - 20 < 0: no colour
}

TEST_F(DecodeTest, MixedKindsHaveNoImage) {
  Entry e = Open(BuildTim({.mode = 4, .width = 2, .height = 2}));
  Result<Rendered> r = Render(e, {}, {});
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.message().find("Mixed"), std::string::npos);
}

TEST_F(DecodeTest, RealFindsRender) {
  struct Case {
    const char* file;
    uint8_t kind;
    uint16_t width, height;
    uint32_t topLeft;  // exported, transparency off
  } cases[] = {
      {"psn00b_ball16c.tim", kKind4Clut, 16, 16, 0},
      {"psn00b_tiles_256.tim", kKind8Clut, 256, 256, 0},
      {"psn00b_bunpattern24.tim", kKind24, 640, 480, 0xFFFFFFFF},
      {"ps1tests_cube16.tim", kKind16, 128, 128, Argb(ColourFrom16(0x73BD))},
      {"psn00b_texture64.tim", kKind4Clut, 64, 64, 0},
  };
  for (const Case& c : cases) {
    std::string path = std::string(ZP_FIXTURES_DIR "/real-tims/") + c.file;
    Result<uint64_t> size = RegularFileSize(path);
    ASSERT_TRUE(size.ok());
    Result<Entry> e = OpenEntry(path, 0, *size);
    ASSERT_TRUE(e.ok()) << c.file << ": " << e.message();
    EXPECT_EQ(e->header.kind, c.kind) << c.file;
    EXPECT_EQ(e->header.widthPixels, c.width) << c.file;
    EXPECT_EQ(e->header.imageHeight, c.height) << c.file;
    Result<Rendered> r = Render(*e, PaletteFromClut(*e), {});
    ASSERT_TRUE(r.ok()) << c.file << ": " << r.message();
    if (c.topLeft) {
      EXPECT_EQ(r->exported.At(0, 0), c.topLeft) << c.file;
    }
    // The same index through the CLUT gives the same colour everywhere.
    if (c.kind == kKind4Clut || c.kind == kKind8Clut) {
      PaletteTable pal = PaletteFromClut(*e);
      for (size_t n = 0; n < e->pixels.size(); n += 97)
        ASSERT_EQ(RgbOf(r->exported.pixels[n]), pal.rows[0][e->pixels[n]]) << c.file;
    }
  }
}

}  // namespace
}  // namespace zp
