// The 32-bit BMP the program writes, read back field by field; loading the
// BMP variants paint programs save; palette files.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/container.h"
#include "core/file_io.h"
#include "support/file_helpers.h"
#include "support/tim_builder.h"
#include "view/bmp_file.h"
#include "view/palette_file.h"

namespace zp {
namespace {

using test::PutLe16;
using test::PutLe32;

// A BMP as other programs write it: `bpp` 24 or 32, rows padded to 4 bytes,
// `headerSize` 40 (BI_RGB) or 124 (V5 with BI_BITFIELDS masks), bottom-up
// unless topDown. Pixels are given top row first as 0xRRGGBB.
std::vector<uint8_t> ForeignBmp(int w, int h, const std::vector<uint32_t>& px, int bpp,
                                uint32_t headerSize, bool topDown) {
  const uint32_t stride = uint32_t((w * bpp + 31) / 32 * 4);
  const uint32_t offset = 14 + headerSize;
  std::vector<uint8_t> b = {'B', 'M'};
  PutLe32(b, offset + stride * uint32_t(h));
  PutLe32(b, 0);
  PutLe32(b, offset);
  PutLe32(b, headerSize);
  PutLe32(b, uint32_t(w));
  PutLe32(b, uint32_t(topDown ? -h : h));
  PutLe16(b, 1);
  PutLe16(b, uint16_t(bpp));
  PutLe32(b, headerSize == 124 ? 3 : 0);  // BI_BITFIELDS for the V5 header
  for (int i = 0; i < 5; ++i) PutLe32(b, 0);
  if (headerSize == 124) {
    PutLe32(b, 0x00FF0000);  // red mask
    PutLe32(b, 0x0000FF00);
    PutLe32(b, 0x000000FF);
    PutLe32(b, 0xFF000000);  // alpha mask
    b.resize(14 + 124, 0);
  }
  for (int row = 0; row < h; ++row) {
    int y = topDown ? row : h - 1 - row;
    size_t start = b.size();
    for (int x = 0; x < w; ++x) {
      uint32_t v = px[size_t(y * w + x)];
      b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)});
      if (bpp == 32) b.push_back(0xFF);
    }
    b.resize(start + stride, 0);
  }
  return b;
}

TEST(Bmp32, LayoutFieldByField) {
  Image img{3, 2, {0xFF010203, 0xFF040506, 0xFF070809, 0xFF0A0B0C, 0xFF0D0E0F, 0xFF101112}};
  std::vector<uint8_t> b = EncodeBmp32(img);
  ASSERT_EQ(b.size(), 54u + 4 * 3 * 2);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  struct Field {
    size_t at;
    int width;
    uint32_t value;
  } fields[] = {{2, 4, 78}, {6, 2, 0},  {8, 2, 0},  {10, 4, 54}, {14, 4, 40},
                {18, 4, 3}, {22, 4, 2}, {26, 2, 1}, {28, 2, 32}, {30, 4, 0},
                {34, 4, 0}, {38, 4, 0}, {42, 4, 0}, {46, 4, 0},  {50, 4, 0}};
  for (const Field& f : fields) {
    uint32_t v = f.width == 4 ? LoadLe32(&b[f.at]) : LoadLe16(&b[f.at]);
    EXPECT_EQ(v, f.value) << "field at " << f.at;
  }
  // Bottom row first, blue green red 0.
  const std::vector<uint8_t> pixels = {0x0C, 0x0B, 0x0A, 0, 0x0F, 0x0E, 0x0D, 0,
                                       0x12, 0x11, 0x10, 0, 0x03, 0x02, 0x01, 0,
                                       0x06, 0x05, 0x04, 0, 0x09, 0x08, 0x07, 0};
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 54, b.end()), pixels);

  Result<Image> back = DecodeBmp(b, "mem.bmp");
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(back->pixels, img.pixels);
}

TEST(LoadBmp, VariantsPaintProgramsSave) {
  const std::vector<uint32_t> px = {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0x010203};
  struct Case {
    const char* name;
    int bpp;
    uint32_t header;
    bool topDown;
  } cases[] = {{"24-bit padded rows", 24, 40, false},
               {"24-bit top-down", 24, 40, true},
               {"32-bit V5 bitfields", 32, 124, false},
               {"32-bit V5 top-down", 32, 124, true}};
  for (const Case& c : cases) {
    Result<Image> img = DecodeBmp(ForeignBmp(3, 2, px, c.bpp, c.header, c.topDown), c.name);
    ASSERT_TRUE(img.ok()) << c.name << ": " << img.message();
    ASSERT_EQ(img->width, 3u);
    ASSERT_EQ(img->height, 2u);
    for (size_t i = 0; i < px.size(); ++i)
      EXPECT_EQ(img->pixels[i], 0xFF000000u | px[i]) << c.name << " pixel " << i;
  }
}

TEST(LoadBmp, RefusesWhatItCannotRead) {
  std::vector<uint8_t> good = ForeignBmp(3, 2, std::vector<uint32_t>(6, 0x112233), 24, 40, false);
  std::vector<uint8_t> shortData(good.begin(), good.end() - 1);
  std::vector<uint8_t> notBmp = good;
  notBmp[0] = 'X';
  std::vector<uint8_t> rle = good;
  StoreLe32(&rle[30], 1);  // BI_RLE8
  std::vector<uint8_t> stub(good.begin(), good.begin() + 20);
  // Found by the BMP fuzz target: an unknown compression code took stb past
  // the length check, so 63 bytes claiming 4194307 rows were decoded from
  // zeros (gigabytes, many seconds).
  std::vector<uint8_t> unknown = good;
  StoreLe32(&unknown[30], 0xFB000000u);
  StoreLe32(&unknown[22], 4194307);
  std::vector<uint8_t> jpeg = good;
  StoreLe32(&jpeg[30], 4);  // BI_JPEG
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* says;
  } cases[] = {{"short pixel data", shortData, "shorter than"},
               {"not a BMP", notBmp, "not a BMP"},
               {"RLE", rle, "RLE"},
               {"unknown compression, millions of rows", unknown, "compression 4211081216"},
               {"JPEG", jpeg, "compression 4"},
               {"cut header", stub, "cut short"}};
  for (const Case& c : cases) {
    Result<Image> img = DecodeBmp(c.bytes, "/x/edited.bmp");
    ASSERT_FALSE(img.ok()) << c.name;
    EXPECT_NE(img.message().find("/x/edited.bmp"), std::string::npos) << img.message();
    EXPECT_NE(img.message().find(c.says), std::string::npos) << c.name << ": " << img.message();
  }
  EXPECT_FALSE(LoadBmp("/nonexistent/zp.bmp").ok());
}

// An 8-bit BMP (info header) of 4 x 1 pixels with `entries` colour-table
// entries (entry k is (k+1)*10 grey), indices 0, 1, 2 and 200.
std::vector<uint8_t> IndexedBmp(uint32_t entries) {
  const uint32_t offset = 14 + 40 + 4 * entries;
  std::vector<uint8_t> b = {'B', 'M'};
  PutLe32(b, offset + 4);
  PutLe32(b, 0);
  PutLe32(b, offset);
  PutLe32(b, 40);
  PutLe32(b, 4);
  PutLe32(b, 1);
  PutLe16(b, 1);
  PutLe16(b, 8);
  for (int i = 0; i < 6; ++i) PutLe32(b, 0);
  for (uint32_t k = 0; k < entries; ++k) {
    const uint8_t v = uint8_t((k + 1) * 10);
    b.insert(b.end(), {v, v, v, 0});
  }
  b.insert(b.end(), {0, 1, 2, 200});
  return b;
}

// Found by the BMP fuzz target: stb looked indices past a short colour
// table (or every index, when the table was missing) up in a table it never
// filled, so the same file decoded differently from run to run. Missing
// entries are black now.
TEST(LoadBmp, IndicesPastTheColourTableAreBlack) {
  const uint32_t g10 = 0xFF0A0A0A, g20 = 0xFF141414, g30 = 0xFF1E1E1E, black = 0xFF000000;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> want;
  } cases[] = {
      {"whole table", IndexedBmp(256), {g10, g20, g30, 0xFFDADADA}},
      {"two entries", IndexedBmp(2), {g10, g20, black, black}},
      {"no table", IndexedBmp(0), {black, black, black, black}},
  };
  // The fuzzer's input: a core header whose pixel data start right after
  // it, 1 bit per pixel.
  std::vector<uint8_t> core = {'B',  'M',  42,   0,    0,    0x3F, 0xA4, 0,   0,    0x21,
                               26,   0,    0,    0,    12,   0,    0,    0,   3,    0,
                               2,    0,    1,    0,    1,    0,    0x18, 0,   0x80, 0x0B,
                               0x16, 0x21, 0x2C, 0x36, 0x42, 0x43, 0x58, 0x6E};
  for (const Case& c : cases) {
    Result<Image> img = DecodeBmp(c.bytes, c.name);
    ASSERT_TRUE(img.ok()) << c.name << ": " << img.message();
    EXPECT_EQ(img->pixels, c.want) << c.name;
  }
  Result<Image> img = DecodeBmp(core, "core");
  ASSERT_TRUE(img.ok()) << img.message();
  EXPECT_EQ(img->pixels, std::vector<uint32_t>(6, black));

  // A whole 1-bit table behind a core header, which stb miscounts by four
  // entries: 3 x 2 pixels, bottom row 1 0 1, top row 0 1 0.
  std::vector<uint8_t> coreTable = {'B', 'M', 40, 0,  0,    0, 0, 0, 0,    0, 32, 0, 0,  0,
                                    12,  0,   0,  0,  3,    0, 2, 0, 1,    0, 1,  0, 10, 20,
                                    30,  40,  50, 60, 0xA0, 0, 0, 0, 0x40, 0, 0,  0};
  const uint32_t c0 = 0xFF1E140A, c1 = 0xFF3C3228;
  img = DecodeBmp(coreTable, "core table");
  ASSERT_TRUE(img.ok()) << img.message();
  EXPECT_EQ(img->pixels, (std::vector<uint32_t>{c0, c1, c0, c1, c0, c1}));
}

class PaletteFileTest : public ::testing::Test {
 protected:
  test::TempDir temp_;  // removed with everything in it, also after a failure
  std::string dir_ = temp_.path();
};

TEST_F(PaletteFileTest, GeneratedOnceThenReused) {
  std::string path = PaletteFileName(dir_, "/games/GAME.BIN", "000012_G_4nc");
  EXPECT_EQ(path, dir_ + "palettes/GAME.BIN_000012_G_4nc_pal.bmp");
  bool generated = false;
  Result<std::vector<Rgb>> first = LoadOrCreatePaletteFile(path, &generated);
  ASSERT_TRUE(first.ok()) << first.message();
  EXPECT_TRUE(generated);
  ASSERT_EQ(first->size(), 512u);
  for (const Rgb& c : *first) {
    ASSERT_EQ(c.r % 8, 0);
    ASSERT_EQ(c.g % 8, 0);
    ASSERT_EQ(c.b % 8, 0);
  }
  Result<std::vector<Rgb>> second = LoadOrCreatePaletteFile(path, &generated);
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(generated);
  EXPECT_EQ(*second, *first);
  // One row, 512 wide, 32 bits, no colour table.
  std::vector<uint8_t> b = test::ReadBytes(path);
  ASSERT_EQ(b.size(), 54u + 512 * 4);
  EXPECT_EQ(LoadLe32(&b[18]), 512u);
  EXPECT_EQ(LoadLe32(&b[22]), 1u);
  EXPECT_EQ(LoadLe16(&b[28]), 32u);

  EXPECT_NE(RandomPaletteRow(1), RandomPaletteRow(2));
  EXPECT_EQ(RandomPaletteRow(7), RandomPaletteRow(7));
}

TEST_F(PaletteFileTest, PickedRowAndForeignFiles) {
  std::vector<Rgb> sixteen;
  for (uint8_t i = 0; i < 16; ++i) sixteen.push_back(Rgb{uint8_t(i * 8), 8, 16});
  std::string path = dir_ + "palettes/picked_pal.bmp";
  ASSERT_TRUE(WritePaletteFile(path, PickedPaletteRow(sixteen)).ok());
  Result<std::vector<Rgb>> row = LoadPaletteFile(path);
  ASSERT_TRUE(row.ok());
  ASSERT_EQ(row->size(), 256u);
  EXPECT_EQ((*row)[15], (Rgb{120, 8, 16}));
  EXPECT_EQ((*row)[16], (Rgb{0, 0, 0}));

  // Any BMP will do; its bottom row is the palette, whichever way it is
  // stored.
  for (bool topDown : {false, true}) {
    std::vector<uint32_t> px = {0x111111, 0x222222, 0x0A0B0C, 0x0D0E0F};
    test::WriteBytes(path, ForeignBmp(2, 2, px, 24, 40, topDown));
    Result<std::vector<Rgb>> bottom = LoadPaletteFile(path);
    ASSERT_TRUE(bottom.ok()) << bottom.message();
    EXPECT_EQ(*bottom, (std::vector<Rgb>{{10, 11, 12}, {13, 14, 15}}));
  }
  test::WriteBytes(path, {'n', 'o'});
  EXPECT_FALSE(LoadPaletteFile(path).ok());
}

}  // namespace
}  // namespace zp
