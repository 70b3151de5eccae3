// The BMP round trip: unedited BMPs of 4- and 8-bit CLUT finds convert back
// byte-identical for every CLUT; picked and mixed colours; STP from odd red;
// odd 24-bit rows; the refusals. BMPs are read back with stb_image and by
// parsing their header fields here.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/container.h"
#include "core/file_io.h"
#include "io/bmp_edit.h"
#include "support/file_helpers.h"
#include "support/tim_builder.h"
#include "view/bmp_file.h"
#include "view/palette_file.h"

namespace zp {
namespace {

using test::BuildTim;

class BmpEditTest : public ::testing::Test {
 protected:
  std::string Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    test::WriteBytes(dir_ + name, bytes);
    return dir_ + name;
  }
  Entry Open(const std::string& path) {
    Result<Entry> e = OpenEntry(path, 0, test::ReadBytes(path).size());
    EXPECT_TRUE(e.ok()) << e.message();
    return e.ok() ? *e : Entry{};
  }
  // Exports `timPath` for editing through CLUT `clut` and returns the BMP path.
  std::string Export(const std::string& timPath, int clut, const std::string& name,
                     const Image& shown = {}) {
    Entry e = Open(timPath);
    Image view = shown;
    if (view.pixels.empty()) {
      Result<Rendered> r = Render(e, PaletteFromClut(e), {.clut = clut});
      EXPECT_TRUE(r.ok()) << r.message();
      if (r.ok()) view = r->display;
    }
    std::string bmp = dir_ + "for_edit/" + name + ".bmp";
    Status s = WriteEditFiles(e, clut, view, timPath, 0, bmp);
    EXPECT_TRUE(s.ok()) << s.message();
    return bmp;
  }
  std::vector<uint8_t> Convert(const std::string& bmp) {
    Result<std::string> out = ConvertBmpFile(bmp);
    EXPECT_TRUE(out.ok()) << out.message();
    if (!out.ok()) return {};
    EXPECT_EQ(*out, ConvertedTimPath(bmp));
    return test::ReadBytes(*out);
  }
  test::TempDir temp_;  // removed with everything in it, also after a failure
  std::string dir_ = temp_.path();
};

TEST_F(BmpEditTest, UneditedClutFindsComeBackByteIdenticalForEveryClut) {
  // Three CLUTs of 16 colours with STP set on some entries, all 16 indices.
  std::vector<uint16_t> clut(48);
  for (size_t i = 0; i < clut.size(); ++i) clut[i] = uint16_t(i * 0x0923 ^ (i % 3 ? 0x8000 : 0));
  std::vector<uint8_t> data(2 * 4 * 4);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 37 + 11);
  // An 8-bit find whose 20-colour CLUT is smaller than its indices.
  std::vector<uint8_t> data8(2 * 8 * 8);
  for (size_t i = 0; i < data8.size(); ++i) data8[i] = uint8_t(i * 5);
  struct Case {
    std::string file;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"four.tim", BuildTim({.mode = 8,
                             .clutColours = 16,
                             .clutCount = 3,
                             .clut = clut,
                             .width = 4,
                             .height = 4,
                             .data = data})},
      {"eight.tim", BuildTim({.mode = 9,
                              .clutColours = 20,
                              .clutCount = 2,
                              .clut = clut,
                              .width = 8,
                              .height = 8,
                              .data = data8})},
      {"ball16c.tim", test::ReadBytes(ZP_FIXTURES_DIR "/real-tims/psn00b_ball16c.tim")},
      {"tiles_256.tim", test::ReadBytes(ZP_FIXTURES_DIR "/real-tims/psn00b_tiles_256.tim")},
      {"bungirl.tim", test::ReadBytes(ZP_FIXTURES_DIR "/real-tims/psn00b_bungirl.tim")},
  };
  for (const Case& c : cases) {
    std::string tim = Put(c.file, c.bytes);
    Entry e = Open(tim);
    for (int k = 0; k < e.header.clutCount; ++k) {
      std::string bmp = Export(tim, k, c.file + "_edt" + std::to_string(k + 1));
      EXPECT_EQ(test::ReadBytes(TemplateTimPath(bmp)), c.bytes) << c.file;
      EXPECT_EQ(Convert(bmp), c.bytes) << c.file << " CLUT " << k + 1;
    }
  }
}

TEST_F(BmpEditTest, BmpCarriesBaseColoursAndIndexBits) {
  // 8-bit, CLUT entry 2 = 0x8000 | (31 << 10): blue 248, red 1 (STP).
  std::vector<uint16_t> clut(256);
  clut[2] = 0x8000 | (31 << 10);
  clut[0xB7 % 256] = 0x0421;
  std::string tim = Put("idx.tim", BuildTim({.mode = 9,
                                             .clutColours = 256,
                                             .clutCount = 1,
                                             .clut = clut,
                                             .width = 1,
                                             .height = 2,
                                             .data = {2, 0xB7, 0, 0}}));
  std::string bmp = Export(tim, 0, "idx");
  std::vector<uint8_t> b = test::ReadBytes(bmp);
  // Header fields parsed here: 2 x 2, 32 bits, bottom-up, no colour table.
  ASSERT_EQ(b.size(), 54u + 16);
  EXPECT_EQ(LoadLe32(&b[2]), 70u);
  EXPECT_EQ(LoadLe32(&b[10]), 54u);
  EXPECT_EQ(LoadLe32(&b[14]), 40u);
  EXPECT_EQ(int32_t(LoadLe32(&b[22])), 2);
  EXPECT_EQ(LoadLe16(&b[28]), 32u);
  // Top-left pixel (index 2) is in the second stored row: B, G, R, 0.
  // Base (1, 0, 248); index 2 adds 4 to red: (5, 0, 248).
  EXPECT_EQ(b[54 + 8], 248);
  EXPECT_EQ(b[54 + 9], 0);
  EXPECT_EQ(b[54 + 10], 5);
  EXPECT_EQ(b[54 + 11], 0);
  // The independent reader sees the same pixels; index 0xB7 on (8, 8, 8):
  // blue + 5, green + 5, red + 6.
  Result<Image> img = LoadBmp(bmp);
  ASSERT_TRUE(img.ok()) << img.message();
  EXPECT_EQ(RgbOf(img->At(0, 0)), (Rgb{5, 0, 248}));
  EXPECT_EQ(RgbOf(img->At(1, 0)), (Rgb{14, 13, 13}));
  EXPECT_EQ(IndexFromColour(RgbOf(img->At(1, 0))), 0xB7);
}

TEST_F(BmpEditTest, PickedAndMixedColoursGiveTheirIndexBits) {
  std::vector<uint16_t> clut(16);
  for (uint16_t k = 0; k < 16; ++k) clut[k] = uint16_t(k * 0x0842);
  std::string tim = Put("p.tim", BuildTim({.mode = 8,
                                           .clutColours = 16,
                                           .clutCount = 1,
                                           .clut = clut,
                                           .width = 1,
                                           .height = 1,
                                           .data = {0x21, 0x43}}));  // 1 2 3 4
  std::string bmp = Export(tim, 0, "p_edt1");
  Result<Image> img = LoadBmp(bmp);
  ASSERT_TRUE(img.ok());
  // Paint pixel 0 with pixel 3's colour, pixel 1 with a freshly mixed
  // colour whose low bits say index 13 (blue 0, green 3, red 2 -> 1 << 1).
  Image edited = *img;
  edited.pixels[0] = edited.pixels[3];
  edited.pixels[1] = Argb(Rgb{uint8_t(200 | 2), uint8_t(96 | 3), 64});
  test::WriteBytes(bmp, EncodeBmp32(edited));
  std::vector<uint8_t> out = Convert(bmp);
  ASSERT_EQ(out.size(), 32u + 32 + 2);
  EXPECT_EQ(out[64], (13 << 4) | 4);  // pixels 0 and 1: index 4, index 13
  EXPECT_EQ(out[65], 0x43);
  // The CLUT is never touched.
  std::vector<uint8_t> original = test::ReadBytes(tim);
  EXPECT_TRUE(std::equal(original.begin(), original.begin() + 64, out.begin()));
}

TEST_F(BmpEditTest, SixteenBitStpFromOddRedAndClutKept) {
  std::vector<uint16_t> clut = {0x1234, 0x5678, 0x9ABC};
  std::vector<uint8_t> tim = BuildTim({.mode = 10,
                                       .clutColours = 3,
                                       .clutCount = 1,
                                       .clut = clut,
                                       .width = 2,
                                       .height = 1,
                                       .data = {0x00, 0x80, 0xFF, 0x7F}});
  std::string timPath = Put("s.tim", tim);
  std::string bmp = Export(timPath, 0, "s_edt1");
  EXPECT_EQ(Convert(bmp), tim);  // unedited: identical, STP of 0x8000 kept

  Image edited{2, 1, {Argb(Rgb{249, 8, 16}), Argb(Rgb{248, 8, 16})}};
  test::WriteBytes(bmp, EncodeBmp32(edited));
  std::vector<uint8_t> out = Convert(bmp);
  ASSERT_EQ(out.size(), tim.size());
  const uint16_t base = 31 | (1 << 5) | (2 << 10);
  EXPECT_EQ(LoadLe16(&out[out.size() - 4]), base | 0x8000);  // odd red: STP
  EXPECT_EQ(LoadLe16(&out[out.size() - 2]), base);           // even red: clear
  EXPECT_TRUE(std::equal(tim.begin(), tim.end() - 4, out.begin()));
}

TEST_F(BmpEditTest, OddWidth24BitRowsEndInAZeroByte) {
  // 5 units: 3 pixels and a pad per row.
  std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0};
  std::vector<uint8_t> tim = BuildTim({.mode = 3, .width = 5, .height = 2, .data = data});
  std::string bmp = Export(Put("t.tim", tim), 0, "t_edt0");
  EXPECT_EQ(Convert(bmp), tim);
  Image edited{3, 2, std::vector<uint32_t>(6, 0xFF0A0B0C)};
  test::WriteBytes(bmp, EncodeBmp32(edited));
  std::vector<uint8_t> out = Convert(bmp);
  ASSERT_EQ(out.size(), tim.size());
  EXPECT_EQ(out[20 + 9], 0);
  EXPECT_EQ(out[20 + 19], 0);
  EXPECT_EQ(out[20 + 10], 0x0A);  // red first
}

TEST_F(BmpEditTest, FindsWithoutClutUseTheColoursShown) {
  // 4-bit without CLUT through a palette row, transparency on: the
  // transparent pixel shows the background colour, whose low bits would
  // otherwise spoil its index.
  std::vector<uint8_t> tim = BuildTim({.mode = 0, .width = 1, .height = 1, .data = {0x10, 0x32}});
  std::string path = Put("n.tim", tim);
  Entry e = Open(path);
  std::vector<Rgb> row = RandomPaletteRow(9);
  row[0] = Rgb{0, 0, 0};
  Result<Rendered> r =
      Render(e, PaletteFromRow(row), {.transparency = true, .background = 0xFFEFEFEF});
  ASSERT_TRUE(r.ok());
  std::string bmp = Export(path, 0, "n_edt0", r->display);
  Result<Image> img = LoadBmp(bmp);
  ASSERT_TRUE(img.ok());
  EXPECT_EQ(RgbOf(img->At(0, 0)), (Rgb{0xE8, 0xE8, 0xE8}));  // background, index 0
  EXPECT_EQ(RgbOf(img->At(1, 0)), AddIndexBits(row[1], 1));
  EXPECT_EQ(Convert(bmp), tim);
}

TEST_F(BmpEditTest, RefusalsWriteNothing) {
  std::vector<uint8_t> tim =
      BuildTim({.mode = 9, .clutColours = 4, .clutCount = 1, .width = 2, .height = 2});
  std::string bmp = Export(Put("r.tim", tim), 0, "r_edt1");
  const std::string out = ConvertedTimPath(bmp);
  std::vector<uint8_t> good = test::ReadBytes(bmp);

  struct Case {
    const char* name;
    std::vector<uint8_t> bmpBytes;
    const char* says;
  } cases[] = {
      {"wider", EncodeBmp32(Image{5, 2, std::vector<uint32_t>(10)}), "template is 4 x 2"},
      {"shorter", EncodeBmp32(Image{4, 1, std::vector<uint32_t>(4)}), "template is 4 x 2"},
      {"short pixel data", std::vector<uint8_t>(good.begin(), good.end() - 4), "shorter than"},
      {"not a BMP", {'x', 'y', 'z'}, "not a BMP"},
  };
  for (const Case& c : cases) {
    test::WriteBytes(bmp, c.bmpBytes);
    Result<std::string> r = ConvertBmpFile(bmp);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_NE(r.message().find(c.says), std::string::npos) << c.name << ": " << r.message();
    EXPECT_FALSE(IsRegularFile(out)) << c.name;
  }

  test::WriteBytes(bmp, good);
  std::filesystem::remove(TemplateTimPath(bmp));
  Result<std::string> noTemplate = ConvertBmpFile(bmp);
  ASSERT_FALSE(noTemplate.ok());
  EXPECT_NE(noTemplate.message().find("TIM File must be in the same directory as the BMP File!"),
            std::string::npos);

  // A mixed template has no image.
  test::WriteBytes(TemplateTimPath(bmp), BuildTim({.mode = 4, .width = 4, .height = 2}));
  Result<std::string> mixed = ConvertBmpFile(bmp);
  ASSERT_FALSE(mixed.ok());
  EXPECT_NE(mixed.message().find("Mixed"), std::string::npos) << mixed.message();
  EXPECT_FALSE(IsRegularFile(out));

  std::string txt = Put("r_edt1.txt", good);
  Put("r_edt1.tim", tim);
  EXPECT_FALSE(ConvertBmpFile(txt).ok());

  // Mixed finds are not exported either.
  Entry m = Open(TemplateTimPath(bmp));
  EXPECT_FALSE(EditImage(m, 0, Image{}).ok());
}

TEST(BmpEditNames, BaseTemplateAndConvertedNames) {
  EXPECT_EQ(EditBaseName("/w/", "/cd/GAME.BIN", "000012_G_8c", 1),
            "/w/for_edit/GAME.BIN_000012_G_8c_edt1");
  EXPECT_EQ(EditBaseName("/w/", "a.tim", "000003_B_16nc", 0),
            "/w/for_edit/a.tim_000003_B_16nc_edt0");
  EXPECT_EQ(ConvertedTimPath("/w/X_edt1.bmp"), "/w/X_edt1_new.tim");
  EXPECT_EQ(ConvertedTimPath("/w/X_edt1.BMP"), "/w/X_edt1_new.tim");
  EXPECT_EQ(TemplateTimPath("/w/GAME.BIN_000001_G_4c_edt1.bmp"),
            "/w/GAME.BIN_000001_G_4c_edt1.tim");
  EXPECT_EQ(TemplateTimPath("/w.d/X"), "/w.d/X.tim");
}

}  // namespace
}  // namespace zp
