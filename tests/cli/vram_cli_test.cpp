// zorbitp-cli vram (the picture as an 8-bit RGB PNG, placements and overlaps
// as JSON) and the borrowed palettes of png and bmp (--palette-from,
// --palette-at, --keep-palette).
#include <gtest/gtest.h>

#include <filesystem>

#include "core/container.h"
#include "core/sector.h"
#include "io/bmp_edit.h"
#include "io/png_check.h"
#include "support/cli_run.h"
#include "support/tim_builder.h"
#include "view/bmp_file.h"
#include "view/palette_file.h"
#include "view/vram.h"

namespace zp {
namespace {

using test::BuildTim;
using test::Cli;
using test::CliRun;
using test::Lines;
using test::TempDir;
using test::TimAt;

class VramCli : public ::testing::Test {
 protected:
  std::string Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    test::WriteBytes(dir_ / name, bytes);
    return dir_ / name;
  }
  std::string Work() const { return dir_ / "work"; }
  TempDir dir_;
};

TEST_F(VramCli, WritesTheRawPictureAndListsPlacementsAndOverlaps) {
  // A container of three finds: a 16-bit one at (1000,0) running past the
  // right edge, a 4-bit one with its CLUT at (0,500) and its image at
  // (1010,2) over the first, and a bad 16-bit one at (10,10).
  std::vector<uint8_t> c(64, 0);
  auto add = [&](const std::vector<uint8_t>& t) {
    c.insert(c.end(), t.begin(), t.end());
    c.insert(c.end(), 40, 0);
  };
  add(TimAt({.mode = 2, .width = 40, .height = 8, .seed = 1}, 1000, 0));
  add(TimAt({.mode = 8, .clutColours = 16, .clutCount = 1, .width = 4, .height = 4, .seed = 2},
            1010, 2, 0, 500));
  add(TimAt({.mode = 2, .width = 2, .height = 2, .imageLengthDelta = 2, .seed = 3}, 10, 10));
  const std::string file = Put("pack.bin", c);
  const std::string png = dir_ / "vram.png";

  CliRun r = Cli({"vram", file, "--work", Work(), "--json", "-o", png});
  ASSERT_EQ(r.status, 0) << r.err;
  // Placements in list order with their rectangles and clipping.
  EXPECT_NE(r.out.find("\"name\":\"000001_G_16nc\",\"source\":\"" + file +
                       "\",\"offset\":64,\"kind\":16,\"image\":{\"x\":1000,\"y\":0,\"width\":40,"
                       "\"height\":8},\"imageClipped\":true,\"clut\":null,\"clutClipped\":false"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"name\":\"000002_G_4c\""), std::string::npos);
  EXPECT_NE(r.out.find("\"clut\":{\"x\":0,\"y\":500,\"width\":16,\"height\":1}"),
            std::string::npos);
  EXPECT_EQ(r.out.find("000001_B_16nc"), std::string::npos);  // the good list only
  EXPECT_NE(r.out.find("{\"earlier\":\"000001_G_16nc\",\"later\":\"000002_G_4c\",\"area\":{"
                       "\"x\":1010,\"y\":2,\"width\":4,\"height\":4}}"),
            std::string::npos)
      << r.out;

  // The PNG: 8-bit RGB, one pixel per word, the later find on top.
  pngcheck::Decoded d = pngcheck::Decode(test::ReadBytes(png));
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.width, 1024u);
  EXPECT_EQ(d.height, 512u);
  EXPECT_EQ(d.bitDepth, 8);
  EXPECT_EQ(d.colourType, PNG_COLOR_TYPE_RGB);
  auto pixel = [&](uint32_t x, uint32_t y) {
    const size_t at = (size_t(y) * d.width + x) * 3;
    return Rgb{uint8_t(d.samples[at]), uint8_t(d.samples[at + 1]), uint8_t(d.samples[at + 2])};
  };
  const uint64_t second = 64 + (20 + 640) + 40;  // where the 4-bit find starts
  EXPECT_EQ(pixel(1000, 0), VramColour(LoadLe16(&c[64 + 20])));
  EXPECT_EQ(pixel(1011, 3), VramColour(LoadLe16(&c[second + 20 + 32 + 12 + 2 * (1 * 4 + 1)])));
  EXPECT_EQ(pixel(5, 500), VramColour(LoadLe16(&c[second + 20 + 2 * 5])));
  EXPECT_EQ(pixel(10, 10), (Rgb{0, 0, 0}));  // the bad find is not in the good list

  // All lists: the bad find comes after the good ones; decoded is 4 times
  // as wide.
  CliRun all = Cli({"vram", file, "--work", Work(), "--list", "all", "--decoded", "-o", png});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(Lines(all.out), std::vector<std::string>{png});
  d = pngcheck::Decode(test::ReadBytes(png));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.width, 4096u);
  EXPECT_EQ(d.height, 512u);
  const uint64_t third = second + 20 + 32 + 12 + 32 + 40;
  const Rgb bad = VramColour(LoadLe16(&c[third + 20]));
  for (uint32_t k = 0; k < 4; ++k) {
    const size_t at = (size_t(10) * d.width + 40 + k) * 3;
    EXPECT_EQ((Rgb{uint8_t(d.samples[at]), uint8_t(d.samples[at + 1]), uint8_t(d.samples[at + 2])}),
              bad);
  }
}

TEST_F(VramCli, RefusesWhatItCannotDo) {
  const std::string file = Put("one.tim", BuildTim({.mode = 2}));
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"vram", file}, 2},                                                  // no -o
      {{"vram", "-o", dir_ / "x.png"}, 2},                                  // no path
      {{"vram", file, "--list", "some", "-o", dir_ / "x.png"}, 2},          // unknown list
      {{"vram", file, "--lenientish", "-o", dir_ / "x.png"}, 2},            // unknown option
      {{"vram", file, "--work", Work(), "-o", dir_ / "no/such/\x01/"}, 1},  // cannot write
  };
  for (const Case& c : cases) {
    CliRun r = Cli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back() << ": " << r.err;
    EXPECT_FALSE(r.err.empty());
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "x.png"));
}

TEST_F(VramCli, PathsAfterADoubleDashAreNeverOptions) {
  Put("-dash.bin", BuildTim({.mode = 2}));
  const std::string png = dir_ / "x.png";
  // Run from the folder so that the name starts with '-'.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  CliRun plain = Cli({"vram", "--work", Work(), "-o", png, "-dash.bin"});
  CliRun dashed = Cli({"vram", "--work", Work(), "--json", "-o", png, "--", "-dash.bin"});
  std::filesystem::current_path(before);
  EXPECT_EQ(plain.status, 2) << plain.err;
  ASSERT_EQ(dashed.status, 0) << dashed.err;
  EXPECT_NE(dashed.out.find("\"name\":\"000001_G_16nc\""), std::string::npos) << dashed.out;
}

// Pixels stored once with a CLUT of two rows, once without a CLUT.
struct BorrowFixture {
  std::vector<uint16_t> clut;
  std::vector<uint8_t> pixels;
};
BorrowFixture Fixture(int colours) {
  BorrowFixture f;
  f.clut.resize(size_t(colours) * 2);
  for (size_t i = 0; i < f.clut.size(); ++i)
    f.clut[i] = uint16_t(i * 0x0C63 + (i & 4 ? 0x8000 : 0));
  f.pixels.resize(32);
  for (size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = uint8_t(i * 29 + 3);
  return f;
}

TEST_F(VramCli, PngThroughABorrowedClutIsThePictureStoredWithIt) {
  for (int depth : {4, 8}) {
    SCOPED_TRACE(depth);
    const int colours = depth == 4 ? 16 : 256;
    BorrowFixture f = Fixture(colours);
    const uint8_t mode = depth == 4 ? 0 : 1;
    const std::string stored = Put("stored.tim", BuildTim({.mode = uint8_t(mode + 8),
                                                           .clutColours = uint16_t(colours),
                                                           .clutCount = 2,
                                                           .clut = f.clut,
                                                           .width = 4,
                                                           .height = 4,
                                                           .data = f.pixels}));
    const std::string bare =
        Put("bare.tim", BuildTim({.mode = mode, .width = 4, .height = 4, .data = f.pixels}));
    CliRun want = Cli({"png", stored + "@0", "--clut", "2", "--transparent", "-o",
                       dir_ / "want.png", "--work", Work()});
    ASSERT_EQ(want.status, 0) << want.err;
    CliRun got = Cli({"png", bare + "@0", "--palette-from", stored + "@0:2", "--transparent", "-o",
                      dir_ / "got.png", "--work", Work()});
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(test::ReadBytes(dir_ / "got.png"), test::ReadBytes(dir_ / "want.png"));
    // Without --keep-palette nothing goes to the palettes folder.
    EXPECT_FALSE(std::filesystem::exists(Work() + "/palettes"));

    // --keep-palette writes the file a pick of that row would write, under
    // the find's row Name.
    CliRun kept = Cli({"png", bare + "@0", "--palette-from", stored + "@0:2", "--keep-palette",
                       "-o", dir_ / "kept.png", "--work", Work()});
    ASSERT_EQ(kept.status, 0) << kept.err;
    const std::string file =
        Work() + "/palettes/bare.tim_000001_G_" + (depth == 4 ? "4nc" : "8nc") + "_pal.bmp";
    std::vector<Rgb> row;
    for (int k = 0; k < colours; ++k) row.push_back(ColourFrom16(f.clut[size_t(colours + k)]));
    ASSERT_TRUE(WritePaletteFile(dir_ / "picked.bmp", PickedPaletteRow(row)).ok());
    EXPECT_EQ(test::ReadBytes(file), test::ReadBytes(dir_ / "picked.bmp"));
    // The window and png without a borrow now draw through that file.
    CliRun again = Cli({"png", bare + "@0", "-o", dir_ / "again.png", "--work", Work()});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(test::ReadBytes(dir_ / "again.png"), test::ReadBytes(dir_ / "kept.png"));
    std::filesystem::remove_all(Work());
  }
}

TEST_F(VramCli, PaletteAtReadsWordsThroughASectorGap) {
  BorrowFixture f = Fixture(16);
  const std::vector<uint16_t> words(f.clut.begin(), f.clut.begin() + 16);
  std::vector<uint8_t> bytes;
  for (uint16_t w : words) {
    bytes.push_back(uint8_t(w));
    bytes.push_back(uint8_t(w >> 8));
  }
  std::vector<uint8_t> raw = test::BlankRawImage(2);
  const uint64_t at = sector::kPayloadEnd - 5;  // the third word is split by the gap
  test::PutStream(raw, true, at, bytes);
  const std::string disc = Put("disc.bin", raw);
  const std::string stored = Put("stored.tim", BuildTim({.mode = 8,
                                                         .clutColours = 16,
                                                         .clutCount = 1,
                                                         .clut = words,
                                                         .width = 4,
                                                         .height = 4,
                                                         .data = f.pixels}));
  const std::string bare =
      Put("bare.tim", BuildTim({.mode = 0, .width = 4, .height = 4, .data = f.pixels}));
  for (const char* command : {"png", "bmp"}) {
    SCOPED_TRACE(command);
    const std::string ext = std::string(".") + command;
    CliRun want = Cli({command, stored + "@0", "-o", dir_ / ("want" + ext), "--work", Work()});
    ASSERT_EQ(want.status, 0) << want.err;
    CliRun got = Cli({command, bare + "@0", "--palette-at", disc + "@" + std::to_string(at), "-o",
                      dir_ / ("got" + ext), "--work", Work()});
    ASSERT_EQ(got.status, 0) << got.err;
    if (ext == ".png") {
      EXPECT_EQ(test::ReadBytes(dir_ / "got.png"), test::ReadBytes(dir_ / "want.png"));
    } else {
      // The same colours and indices; a find without a CLUT leaves the STP
      // bit out of its base colours.
      Result<Image> a = LoadBmp(dir_ / "got.bmp"), b = LoadBmp(dir_ / "want.bmp");
      ASSERT_TRUE(a.ok() && b.ok());
      ASSERT_EQ(a->pixels.size(), b->pixels.size());
      for (size_t n = 0; n < a->pixels.size(); ++n) {
        EXPECT_EQ(a->pixels[n] & 0xF8F8F8u, b->pixels[n] & 0xF8F8F8u) << n;
        EXPECT_EQ(IndexFromColour(RgbOf(a->pixels[n])), IndexFromColour(RgbOf(b->pixels[n]))) << n;
      }
    }
  }
  EXPECT_FALSE(std::filesystem::exists(Work() + "/palettes"));
}

TEST_F(VramCli, BorrowingRefusals) {
  BorrowFixture f = Fixture(16);
  const std::string stored = Put("stored.tim", BuildTim({.mode = 8,
                                                         .clutColours = 16,
                                                         .clutCount = 2,
                                                         .clut = f.clut,
                                                         .width = 4,
                                                         .height = 4,
                                                         .data = f.pixels}));
  const std::string bare =
      Put("bare.tim", BuildTim({.mode = 0, .width = 4, .height = 4, .data = f.pixels}));
  const std::string bare8 =
      Put("bare8.tim", BuildTim({.mode = 1, .width = 4, .height = 4, .data = f.pixels}));
  const std::string plain = Put("plain.tim", BuildTim({.mode = 2}));
  const std::string out = dir_ / "x.png";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {"the find has a CLUT",
       {"png", stored + "@0", "--palette-from", stored + "@0", "-o", out},
       1},
      {"the lender has none", {"png", bare + "@0", "--palette-from", plain + "@0", "-o", out}, 1},
      {"16 colours for an 8-bit find",
       {"png", bare8 + "@0", "--palette-from", stored + "@0", "-o", out},
       1},
      {"CLUT 3 of 2", {"png", bare + "@0", "--palette-from", stored + "@0:3", "-o", out}, 1},
      {"CLUT 0", {"png", bare + "@0", "--palette-from", stored + "@0:0", "-o", out}, 1},
      {"words past the end", {"png", bare + "@0", "--palette-at", plain + "@0", "-o", out}, 1},
      {"both sources",
       {"png", bare + "@0", "--palette-from", stored + "@0", "--palette-at", stored + "@0", "-o",
        out},
       2},
      {"keep without a source", {"png", bare + "@0", "--keep-palette", "-o", out}, 2},
      {"not on extract", {"extract", bare + "@0", "--palette-at", stored + "@0"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--work", Work()});
    CliRun r = Cli(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// Flag bits above the mode (0x00007C48 over mode 8): junk only the lenient
// header rule reads past.
constexpr uint32_t kJunkFlagBits = 0x7C40;

TEST_F(VramCli, LenientScansAndReadsFindsWithJunkInTheirFlagWords) {
  // A clean 16-bit find at (0,0), then a 4-bit one with junk in its flag
  // word, its image at (200,100) and its CLUT at (0,400).
  std::vector<uint8_t> c(32, 0);
  c.insert(c.end(), 40, 0);
  const std::vector<uint8_t> clean = TimAt({.mode = 2, .width = 2, .height = 2, .seed = 1}, 0, 0);
  c.insert(c.end(), clean.begin(), clean.end());
  c.insert(c.end(), 40, 0);
  const uint64_t dirtyAt = c.size();
  const std::vector<uint8_t> dirty = TimAt({.mode = 8,
                                            .clutColours = 16,
                                            .clutCount = 1,
                                            .width = 4,
                                            .height = 4,
                                            .flagBits = kJunkFlagBits,
                                            .seed = 2},
                                           200, 100, 0, 400);
  c.insert(c.end(), dirty.begin(), dirty.end());
  c.insert(c.end(), 40, 0);
  const std::string file = Put("dirty.bin", c);
  const std::string png = dir_ / "vram.png";
  const Rgb imageWord = VramColour(LoadLe16(&c[dirtyAt + 20 + 32 + 12 + 2 * (1 * 4 + 1)]));
  const Rgb clutWord = VramColour(LoadLe16(&c[dirtyAt + 20 + 2 * 5]));

  struct Case {
    bool lenient;
    bool placed;  // the dirty find
  } cases[] = {{false, false}, {true, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.lenient ? "lenient" : "strict");
    std::vector<std::string> args = {"vram",   file,   "--list", "all", "--json",
                                     "--work", Work(), "-o",     png};
    if (k.lenient) args.push_back("--lenient");
    CliRun r = Cli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"name\":\"000001_G_16nc\""), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\"name\":\"000001_B_4c\",\"source\":\"" + file +
                         "\",\"offset\":" + std::to_string(dirtyAt) +
                         ",\"kind\":4,\"image\":{\"x\":200,\"y\":100,"
                         "\"width\":4,\"height\":4}") != std::string::npos,
              k.placed)
        << r.out;
    EXPECT_NE(r.out.find("\"skipped\":[]"), std::string::npos) << r.out;
    pngcheck::Decoded d = pngcheck::Decode(test::ReadBytes(png));
    ASSERT_TRUE(d.ok) << d.error;
    auto pixel = [&](uint32_t x, uint32_t y) {
      const size_t at = (size_t(y) * d.width + x) * 3;
      return Rgb{uint8_t(d.samples[at]), uint8_t(d.samples[at + 1]), uint8_t(d.samples[at + 2])};
    };
    const Rgb black{0, 0, 0};
    EXPECT_EQ(pixel(201, 101), k.placed ? imageWord : black);
    EXPECT_EQ(pixel(5, 400), k.placed ? clutWord : black);
  }
}

TEST_F(VramCli, AFindWithJunkInItsFlagWordLendsItsClutWithLenient) {
  BorrowFixture f = Fixture(16);
  test::TimSpec spec = {.mode = 8,
                        .clutColours = 16,
                        .clutCount = 2,
                        .clut = f.clut,
                        .width = 4,
                        .height = 4,
                        .data = f.pixels};
  const std::string stored = Put("stored.tim", BuildTim(spec));
  spec.flagBits = kJunkFlagBits;
  const std::string dirty = Put("dirty.tim", BuildTim(spec));
  const std::string bare =
      Put("bare.tim", BuildTim({.mode = 0, .width = 4, .height = 4, .data = f.pixels}));
  CliRun want =
      Cli({"png", stored + "@0", "--clut", "2", "-o", dir_ / "want.png", "--work", Work()});
  ASSERT_EQ(want.status, 0) << want.err;
  struct Case {
    bool lenient;
    int status;
  } cases[] = {{false, 1}, {true, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.lenient ? "lenient" : "strict");
    std::filesystem::remove(dir_ / "got.png");
    std::vector<std::string> args = {"png", bare + "@0",      "--palette-from", dirty + "@0:2",
                                     "-o",  dir_ / "got.png", "--work",         Work()};
    if (k.lenient) args.push_back("--lenient");
    CliRun r = Cli(args);
    ASSERT_EQ(r.status, k.status) << r.err;
    if (k.status == 0) {
      EXPECT_EQ(test::ReadBytes(dir_ / "got.png"), test::ReadBytes(dir_ / "want.png"));
    } else {
      EXPECT_NE(r.err.find("not a TIM header"), std::string::npos) << r.err;
      EXPECT_FALSE(std::filesystem::exists(dir_ / "got.png"));
    }
  }
}

}  // namespace
}  // namespace zp
