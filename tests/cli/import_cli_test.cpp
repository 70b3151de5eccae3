// The editing loop outside the program: png --indexed, export-all --indexed,
// import, import-all, and patches written with --patch and applied with
// apply-ppf.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "core/file_io.h"
#include "io/picture_edit.h"
#include "io/picture_manifest.h"
#include "io/png_picture.h"
#include "io/sector_verify.h"
#include "support/cli_run.h"
#include "support/text.h"
#include "support/tim_builder.h"
#include "support/write_fixtures.h"
#include "view/entry.h"

namespace zp {
namespace {

using test::Bytes;
using test::Cli;
using test::CliRun;
using test::kSectorSize;
using test::kUserData;
using test::Lines;

using test::Has;

// Positions where two files of one size differ.
std::vector<uint64_t> Differences(const Bytes& a, const Bytes& b) {
  // Compares only the shared length, so bytes past the end of the longer file are never reported;
  // every caller passes two files of one size.
  std::vector<uint64_t> at;
  for (uint64_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (a[i] != b[i]) at.push_back(i);
  return at;
}

// True only when VerifyImage succeeds with default options and counts no bad Form 1 or Form 2
// sector; a failed verify counts as not good.
bool AllSectorsGood(const std::string& image) {
  Result<VerifyReport> r = VerifyImage(image, {});
  return r && r->form1Bad == 0 && r->form2Bad == 0;
}

// What libpng says of a file's header chunks.
struct PngFacts {
  // -1 and the zeros stay as they are when the file cannot be opened or libpng stops before the
  // header is read.
  int colourType = -1;
  int bitDepth = 0;
  int paletteSize = 0;
  bool trns = false;
};
// Reads only the header chunks through png_read_info and never the pixel rows.
PngFacts FactsOf(const std::string& path) {
  PngFacts f;
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return f;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by longjmp back to this setjmp, which then returns nonzero, so a broken
  // file skips the reads and keeps the fields set so far; the cleanup below runs on both paths.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, in);
    png_read_info(png, info);
    f.colourType = png_get_color_type(png, info);
    f.bitDepth = png_get_bit_depth(png, info);
    png_colorp plte = nullptr;
    // png_get_PLTE returns 0 when there is no PLTE chunk, as in RGB output, so the size is reset
    // to 0 rather than left as the call wrote it.
    if (png_get_PLTE(png, info, &plte, &f.paletteSize) == 0) f.paletteSize = 0;
    f.trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(in);
  return f;
}

// A container with one find: a raw image of 20 sectors (large enough for a
// patch's block check) with the find from user-data byte 2000 of sector 17,
// so that it spans a sector boundary, or a plain file with it at 300.
struct Holder {
  // Owns the temporary folder; the image, the work folder and every written file live inside it.
  test::TempDir dir;
  std::string image;
  // Can use dir because members are initialised in declaration order and dir comes first.
  std::string work = dir / "work";
  // Byte position of the TIM in the container, as the CLI's "file@offset" reference names it.
  uint64_t offset;
  Bytes tim;
  // Snapshot of the whole container as written, so refused or no-op commands can be checked byte
  // for byte.
  Bytes before;

  // tim is built in the initialiser list, before the body runs, so both branches can place it.
  Holder(const test::TimSpec& spec, bool raw) : tim(test::BuildTim(spec)) {
    if (raw) {
      image = dir / "GAME.BIN";
      // 17 whole sectors in, past sector 17's header (kUserData), then 2000 bytes into its user
      // data, so the TIM starts near the end of sector 17's data and runs on into sector 18.
      offset = 17 * kSectorSize + kUserData + 2000;
      before = test::MakeRawImage(20, 3);
      test::PlaceInRaw(before, offset, tim);
    } else {
      image = dir / "GAME.DAT";
      offset = 300;
      // Plain layout: 300 bytes of 0x55, then the TIM, then 200 bytes of 0x66, so offset 300 is
      // the TIM's first byte.
      before.assign(300, 0x55);
      before.insert(before.end(), tim.begin(), tim.end());
      before.resize(before.size() + 200, 0x66);
    }
    test::WriteBytes(image, before);
  }
  // For the plain holder this gives ".../GAME.DAT@300".
  std::string Ref() const { return image + "@" + std::to_string(offset); }
  Bytes Now() const { return test::ReadAll(image); }
};

struct KindCase {
  const char* name;
  test::TimSpec spec;
  int colourType;  // of the exported PNG
  // Expected PLTE entry count; 0 for RGB output.
  int paletteSize;
};

// Palette size follows the pixel depth, not the CLUT's colour count: a 4-bit find with 256 CLUT
// colours still exports 16 entries, and an 8-bit find with 20 colours exports 256.
const KindCase kKinds[] = {
    {"4-bit",
     {.mode = 8, .clutColours = 16, .clutCount = 2, .width = 5, .height = 3, .seed = 7},
     PNG_COLOR_TYPE_PALETTE,
     16},
    {"4-bit with 256 colours",
     {.mode = 8, .clutColours = 256, .clutCount = 1, .width = 3, .height = 2, .seed = 8},
     PNG_COLOR_TYPE_PALETTE,
     16},
    {"8-bit",
     {.mode = 9, .clutColours = 256, .clutCount = 1, .width = 7, .height = 5, .seed = 9},
     PNG_COLOR_TYPE_PALETTE,
     256},
    {"8-bit with 20 colours",
     {.mode = 9, .clutColours = 20, .clutCount = 3, .width = 4, .height = 2, .seed = 10},
     PNG_COLOR_TYPE_PALETTE,
     256},
    {"16-bit", {.mode = 2, .width = 9, .height = 4, .seed = 11}, PNG_COLOR_TYPE_RGB, 0},
    {"24-bit", {.mode = 3, .width = 9, .height = 4, .seed = 12}, PNG_COLOR_TYPE_RGB, 0},
    {"24-bit odd", {.mode = 3, .width = 4, .height = 3, .seed = 13}, PNG_COLOR_TYPE_RGB, 0},
};

// Every kind, in raw and plain containers, with and without --transparent: exporting the stored
// indices and importing the file unchanged must leave the container as it was and make no .bak.
TEST(IndexedPng, UnchangedPicturesWriteNothingInEveryKindAndContainer) {
  for (const KindCase& k : kKinds) {
    for (bool raw : {true, false}) {
      for (bool transparent : {false, true}) {
        SCOPED_TRACE(std::string(k.name) + (raw ? " raw" : " plain") +
                     (transparent ? " transparent" : ""));
        Holder h(k.spec, raw);
        std::vector<std::string> args = {"png", h.Ref(), "--indexed", "--work", h.work};
        if (transparent) args.push_back("--transparent");
        CliRun e = Cli(args);
        ASSERT_EQ(e.status, 0) << e.err;
        // The first output line is the path of the PNG the command wrote.
        const std::string png = Lines(e.out).at(0);
        EXPECT_TRUE(Has(png, "/indexed/")) << png;
        PngFacts f = FactsOf(png);
        EXPECT_EQ(f.bitDepth, 8);
        // An alpha channel is expected only for the 16-bit kind (mode 2) under --transparent;
        // palette kinds carry transparency in tRNS instead, as the next checks expect.
        const bool alpha = transparent && k.colourType == PNG_COLOR_TYPE_RGB &&
                           k.spec.mode == 2;  // 24-bit data knows no transparency
        EXPECT_EQ(f.colourType, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : k.colourType);
        EXPECT_EQ(f.paletteSize, k.paletteSize);
        // tRNS appears only for palette output under --transparent.
        EXPECT_EQ(f.trns, transparent && k.paletteSize > 0);

        // The pixels are the stored indices.
        Result<Entry> entry = OpenEntry(h.image, h.offset, h.tim.size());
        ASSERT_TRUE(entry.ok()) << entry.message();
        Result<PngPicture> pic = ReadPicture(png);
        ASSERT_TRUE(pic.ok()) << pic.message();
        // Only palette output holds indices; RGB kinds are checked by the round trip alone.
        if (k.paletteSize) {
          ASSERT_EQ(pic->indices.size(), entry->pixels.size());
          EXPECT_TRUE(std::equal(pic->indices.begin(), pic->indices.end(), entry->pixels.begin()));
        }

        CliRun i = Cli({"import", h.Ref(), png, "--work", h.work});
        ASSERT_EQ(i.status, 0) << i.err;
        // import compares before it writes: equal data writes nothing, not even a backup.
        EXPECT_TRUE(Has(i.out, "changes nothing; nothing was written")) << i.out;
        EXPECT_EQ(h.Now(), h.before);
        EXPECT_FALSE(test::Exists(h.image + ".bak"));
      }
    }
  }
}

TEST(IndexedPng, PaletteIsTheClutWidenedAndTransparencyIsTrns) {
  // Only the first seven CLUT colours are given, and only those are checked below.
  Holder h({.mode = 8,
            .clutColours = 16,
            .clutCount = 2,
            .clut = {0x0000, 0x7FFF, 0x8000, 0x0421, 0x001F, 0x03E0, 0x7C00},
            .width = 2,
            .height = 2,
            .seed = 1},
           true);
  CliRun e =
      Cli({"png", h.Ref(), "--indexed", "--transparent", "--work", h.work, "-o", h.dir / "a.png"});
  ASSERT_EQ(e.status, 0) << e.err;
  Result<PngPicture> pic = ReadPicture(h.dir / "a.png");
  ASSERT_TRUE(pic.ok()) << pic.message();
  ASSERT_EQ(pic->palette.size(), 16u);
  // Each 15-bit colour widens per channel: 0x0000 becomes transparent black under --transparent,
  // while 0x8000 (black with the STP bit) stays opaque; 0x0421 has 1 in each channel, which widens
  // to 8, and 31 widens to 255.
  const Rgba8 expected[] = {{0, 0, 0, 0},     {255, 255, 255, 255}, {0, 0, 0, 255},  {8, 8, 8, 255},
                            {255, 0, 0, 255}, {0, 255, 0, 255},     {0, 0, 255, 255}};
  for (size_t k = 0; k < std::size(expected); ++k) EXPECT_EQ(pic->palette[k], expected[k]) << k;
}

// Changes pixel `at` of an exported picture to index `value` and imports it.
TEST(IndexedPng, OneEditedIndexChangesExactlyThatNibbleOrByte) {
  // As the refusal test's 12-pixel find from width 3 shows, a 4-bit spec width counts four pixels
  // per unit, so width 600 gives 2400 per row: pixel 2400 is the even first pixel of row 1 and
  // 2401 the odd one after it.
  struct Case {
    test::TimSpec spec;
    size_t pixel;
    uint8_t value;
  } cases[] = {
      {{.mode = 8, .clutColours = 16, .clutCount = 1, .width = 600, .height = 3, .seed = 5},
       2401,
       9},
      {{.mode = 8, .clutColours = 16, .clutCount = 1, .width = 600, .height = 3, .seed = 5},
       2400,
       9},
      {{.mode = 9, .clutColours = 256, .clutCount = 1, .width = 600, .height = 3, .seed = 5},
       1500,
       200},
  };
  for (const Case& c : cases) {
    Holder h(c.spec, true);
    CliRun e = Cli({"png", h.Ref(), "--indexed", "--work", h.work, "-o", h.dir / "e.png"});
    ASSERT_EQ(e.status, 0) << e.err;
    Result<PngPicture> pic = ReadPicture(h.dir / "e.png");
    ASSERT_TRUE(pic.ok());
    const uint8_t old = pic->indices[c.pixel];
    // If the stored index already equals the target, one less is used, so the edit always changes
    // the data; 9 would become 8.
    const uint8_t value = old == c.value ? uint8_t(c.value - 1) : c.value;
    pic->indices[c.pixel] = value;
    ASSERT_TRUE(WritePicture(h.dir / "e.png", *pic).ok());

    CliRun i = Cli({"import", h.Ref(), h.dir / "e.png", "--work", h.work, "--no-backup"});
    ASSERT_EQ(i.status, 0) << i.err;
    const Bytes now = h.Now();
    EXPECT_TRUE(AllSectorsGood(h.image));
    // The one data byte, found through the cursor, and the EDC/ECC of its sector.
    const bool four = c.spec.mode == 8;
    // Offset inside the TIM: 20 bytes before the first CLUT colour, 2 bytes per colour of the
    // single CLUT, a 12-byte pixel block header, then the pixel's byte; for pixel 2401 of the
    // 4-bit case that is 20 + 32 + 12 + 1200 = 1264.
    const uint64_t inTim =
        20 + 2 * uint64_t(c.spec.clutColours) + 12 + (four ? c.pixel / 2 : c.pixel);
    uint64_t at = h.offset;
    // Each step moves one data byte on from the TIM's start, so the sector gaps of the raw image
    // are passed over and at ends on the container byte holding that data byte.
    for (uint64_t k = 0; k < inTim; ++k) at = CursorStep(true, at + 1);
    const uint64_t sector = at / kSectorSize;
    for (uint64_t d : Differences(h.before, now)) {
      // Besides the edited byte, only the trailing area of its own sector, from kPayloadEnd on,
      // may differ, since that sector's EDC/ECC are recomputed.
      const bool eccArea = d / kSectorSize == sector && d % kSectorSize >= sector::kPayloadEnd;
      EXPECT_TRUE(d == at || eccArea) << d;
    }
    ASSERT_NE(now[at], h.before[at]);
    if (four) {
      // Even pixels sit in the low nibble and odd ones in the high: pixel 2401 shifts by 4, pixel
      // 2400 by 0.
      const int shift = (c.pixel & 1) * 4;
      EXPECT_EQ((now[at] >> shift) & 15, value);
      // The byte's other nibble must be untouched.
      EXPECT_EQ(now[at] & ~(15 << shift) & 0xFF, h.before[at] & ~(15 << shift) & 0xFF);
    } else {
      EXPECT_EQ(now[at], value);
    }
  }
}

TEST(IndexedPng, PaletteEditsNeedUpdateClut) {
  Holder h({.mode = 8, .clutColours = 16, .clutCount = 2, .width = 4, .height = 2, .seed = 3},
           false);
  // --clut 2 exports with the second CLUT as palette, so palette entry 3 is CLUT entry 16 + 3.
  CliRun e =
      Cli({"png", h.Ref(), "--indexed", "--clut", "2", "--work", h.work, "-o", h.dir / "p.png"});
  ASSERT_EQ(e.status, 0) << e.err;
  Result<PngPicture> pic = ReadPicture(h.dir / "p.png");
  ASSERT_TRUE(pic.ok());
  pic->palette[3] = Rgba8{255, 128, 8, 255};
  ASSERT_TRUE(WritePicture(h.dir / "p.png", *pic).ok());

  CliRun keep = Cli({"import", h.Ref(), h.dir / "p.png", "--clut", "2", "--work", h.work});
  // Status 1: without --update-clut a palette that no longer matches the chosen CLUT is refused
  // and nothing is written.
  EXPECT_EQ(keep.status, 1);
  EXPECT_TRUE(Has(keep.err, "differs from CLUT 2 at colour 3")) << keep.err;
  EXPECT_EQ(h.Now(), h.before);

  CliRun update =
      Cli({"import", h.Ref(), h.dir / "p.png", "--clut", "2", "--update-clut", "--work", h.work});
  ASSERT_EQ(update.status, 0) << update.err;
  Result<Entry> entry = OpenEntry(h.image, h.offset, h.tim.size());
  ASSERT_TRUE(entry.ok());
  // The entry is stored little-endian at 20 + 2 * 19 = 58 in the TIM; its STP bit 0x8000 must
  // survive the update.
  const uint16_t old = uint16_t(h.tim[20 + 2 * (16 + 3)] | h.tim[21 + 2 * (16 + 3)] << 8);
  // 255, 128 and 8 narrow to 31, 16 and 1 (each shifted right by 3), packed with red in the low
  // bits, green at bit 5 and blue at bit 10.
  EXPECT_EQ(entry->clut[16 + 3], (31 | 16 << 5 | 1 << 10) | (old & 0x8000));
  // Only that CLUT entry changed.
  const std::vector<uint64_t> changed = Differences(h.before, h.Now());
  ASSERT_FALSE(changed.empty());
  // Both bytes of that entry, 300 + 58 and 300 + 59, in the plain container.
  for (uint64_t d : changed) EXPECT_TRUE(d == 300 + 58 || d == 300 + 59) << d;
  // The writing import made a backup of the state before it.
  EXPECT_EQ(test::ReadAll(h.image + ".bak"), h.before);
}

TEST(IndexedPng, TruecolourPicturesMapOntoTheClut) {
  Holder h({.mode = 9, .clutColours = 256, .clutCount = 1, .width = 6, .height = 3, .seed = 4},
           true);
  // The window's own 16-bit export of the find maps back without a change.
  CliRun e = Cli({"png", h.Ref(), "--work", h.work, "-o", h.dir / "t.png"});
  ASSERT_EQ(e.status, 0) << e.err;
  // Without --indexed the PNG is truecolour, so import must find each pixel's colour in the CLUT.
  CliRun same = Cli({"import", h.Ref(), h.dir / "t.png", "--work", h.work});
  ASSERT_EQ(same.status, 0) << same.err;
  EXPECT_TRUE(Has(same.out, "changes nothing")) << same.out;

  Result<PngPicture> pic = ReadPicture(h.dir / "t.png");
  ASSERT_TRUE(pic.ok());
  ASSERT_FALSE(pic->indexed);
  Result<Entry> entry = OpenEntry(h.image, h.offset, h.tim.size());
  ASSERT_TRUE(entry.ok());
  // Pixel 7 takes the colour of CLUT entry 42: it gets index 42 or an
  // earlier index of the same colour.
  const uint16_t w = entry->clut[42];
  // Widening the entry's three 5-bit channels gives the exact colour an export would show for it.
  pic->rgba[7] = Rgba8{Widen5(w & 31), Widen5((w >> 5) & 31), Widen5((w >> 10) & 31), 255};
  // A colour the CLUT lacks: refused, naming its first pixel and the count.
  PngPicture wrong = *pic;
  // Marks every 15-bit colour the CLUT holds, so the loop below finds the smallest colour it
  // lacks.
  std::vector<bool> present(0x8000);
  for (uint16_t c : entry->clut) present[c & 0x7FFF] = true;
  // With at most 256 CLUT entries among 32768 colours, the search stops well inside the table.
  uint16_t missing = 0;
  while (present[missing]) ++missing;
  // Written in the order 13, 2, 17: the message must name pixel 2, which lies in row 0 at (2, 0),
  // not the first one set.
  for (size_t i : {size_t(13), size_t(2), size_t(17)})
    wrong.rgba[i] =
        Rgba8{Widen5(missing & 31), Widen5((missing >> 5) & 31), Widen5((missing >> 10) & 31), 255};
  ASSERT_TRUE(WritePicture(h.dir / "wrong.png", wrong).ok());
  CliRun refused = Cli({"import", h.Ref(), h.dir / "wrong.png", "--work", h.work});
  EXPECT_EQ(refused.status, 1);
  // All three changed pixels are counted.
  EXPECT_TRUE(Has(refused.err, "3 pixels of")) << refused.err;
  EXPECT_TRUE(Has(refused.err, "CLUT 1 does not hold; the first is pixel (2, 0)")) << refused.err;
  EXPECT_EQ(h.Now(), h.before);

  ASSERT_TRUE(WritePicture(h.dir / "t.png", *pic).ok());
  CliRun ok = Cli({"import", h.Ref(), h.dir / "t.png", "--work", h.work, "--no-backup"});
  ASSERT_EQ(ok.status, 0) << ok.err;
  Result<Entry> after = OpenEntry(h.image, h.offset, h.tim.size());
  ASSERT_TRUE(after.ok());
  // Pixel 7 must map to an entry with the same 15 colour bits (STP ignored), which is index 42 or
  // an earlier entry of that colour.
  EXPECT_EQ(after->clut[after->pixels[7]] & 0x7FFF, w & 0x7FFF);
  EXPECT_LE(after->pixels[7], 42);
  // Every other pixel keeps its index, so matching colours did not move the unchanged pixels.
  for (size_t i = 0; i < after->pixels.size(); ++i)
    if (i != 7) {
      EXPECT_EQ(after->pixels[i], entry->pixels[i]) << i;
    }
  EXPECT_TRUE(AllSectorsGood(h.image));
}

TEST(IndexedPng, SixteenBitPixelsKeepTheirStpBitUnlessAlphaSaysOtherwise) {
  // .data holds four little-endian 16-bit pixels: 0x0000, 0x801F, 0x03E0 and 0x7C00.
  Holder h({.mode = 2,
            .width = 4,
            .height = 1,
            .data = {0x00, 0x00, 0x1F, 0x80, 0xE0, 0x03, 0x00, 0x7C}},
           false);
  CliRun e =
      Cli({"png", h.Ref(), "--indexed", "--transparent", "--work", h.work, "-o", h.dir / "s.png"});
  ASSERT_EQ(e.status, 0) << e.err;
  Result<PngPicture> pic = ReadPicture(h.dir / "s.png");
  ASSERT_TRUE(pic.ok());
  ASSERT_EQ(pic->rgba.size(), 4u);
  EXPECT_EQ(pic->rgba[0].a, 0);              // 0x0000 is transparent
  pic->rgba[0] = Rgba8{255, 255, 255, 255};  // opaque: no STP bit to keep
  pic->rgba[1] = Rgba8{0, 0, 0, 255};        // black keeps STP 0x8000
  pic->rgba[2] = Rgba8{0, 0, 0, 0};          // transparent
  pic->rgba[3] = Rgba8{0, 0, 255, 128};      // partly transparent: STP set
  ASSERT_TRUE(WritePicture(h.dir / "s.png", *pic).ok());
  CliRun i = Cli({"import", h.Ref(), h.dir / "s.png", "--work", h.work});
  ASSERT_EQ(i.status, 0) << i.err;
  Result<Entry> after = OpenEntry(h.image, h.offset, h.tim.size());
  ASSERT_TRUE(after.ok());
  // White has no STP; opaque black keeps STP 0x8000, since plain 0x0000 reads as transparent;
  // alpha 0 gives 0x0000; alpha 128 on blue 0x7C00 sets STP, giving 0xFC00.
  EXPECT_EQ(after->pixels, (std::vector<uint16_t>{0x7FFF, 0x8000, 0x0000, 0xFC00}));
}

TEST(IndexedPng, RefusalsNameWhatIsWrong) {
  Holder h({.mode = 8, .clutColours = 16, .clutCount = 1, .width = 3, .height = 2, .seed = 6},
           true);
  PngPicture wide;
  // 13 pixels wide against a find whose spec width 3 gives 12 pixels, as the first expected
  // message says.
  wide.width = 13;
  wide.height = 2;
  wide.indexed = true;
  wide.indices.assign(26, 1);
  wide.palette.assign(16, Rgba8{});
  ASSERT_TRUE(WritePicture(h.dir / "wide.png", wide).ok());
  PngPicture high = wide;
  high.width = 12;
  high.indices.assign(24, 2);
  // Index 16 at (5, 1) comes before 200 at (7, 1), so the first out-of-range pixel named is (5,
  // 1).
  high.indices[12 + 5] = 16;
  high.indices[12 + 7] = 200;
  // A 256-entry palette lets the PNG hold index 200.
  high.palette.assign(256, Rgba8{});
  ASSERT_TRUE(WritePicture(h.dir / "high.png", high).ok());
  // 100 bytes of 0x89 do not form a PNG signature.
  test::WriteBytes(h.dir / "not.png", Bytes(100, 0x89));
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {{"import", h.Ref(), h.dir / "wide.png"}, 1, "is 13x2 pixels, the find 12x2"},
      {{"import", h.Ref(), h.dir / "high.png"}, 1, "pixel (5, 1) of"},
      {{"import", h.Ref(), h.dir / "high.png"}, 1, "has index 16; a 4-bit find has indices 0..15"},
      {{"import", h.Ref(), h.dir / "not.png"}, 1, "is not a PNG file"},
      {{"import", h.Ref(), h.dir / "missing.png"}, 1, "Cannot open"},
      {{"import", h.Ref(), h.dir / "wide.png", "--clut", "2"}, 1, "has 1 CLUT, not 2"},
      {{"import", h.Ref(), h.dir / "wide.png", "--keep-clut", "--update-clut"}, 2, "exclude"},
      {{"import", h.Ref()}, 2, "Usage"},
      {{"import-all", h.dir.path()}, 1, "manifest.json"},
      {{"apply-ppf", h.image}, 2, "Usage"},
      {{"apply-ppf", h.image, h.dir / "wide.png"}, 1, "is not a PPF 3.0 patch"},
      {{"png", h.Ref(), "--indexed", "--depth", "8"}, 2, "--indexed writes the stored indices"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // Only import gets --work appended; import-all, apply-ppf and png run as listed.
    if (args[0] == "import") args.insert(args.end(), {"--work", h.work});
    CliRun r = Cli(args);
    std::string cmd;
    for (const std::string& a : args) cmd += a + " ";
    EXPECT_EQ(r.status, c.status) << cmd << "\n" << r.err;
    EXPECT_TRUE(Has(r.err, c.message)) << cmd << "\n" << r.err;
  }
  // None of the refused commands touched the image or left a backup.
  EXPECT_EQ(h.Now(), h.before);
  EXPECT_FALSE(test::Exists(h.image + ".bak"));
}

// Runs one writing command in place on one copy and as a patch on another;
// the patch applied must give the in-place result, and undone the original.
TEST(Patches, EqualTheInPlaceWriteAndUndo) {
  for (bool raw : {true, false}) {
    SCOPED_TRACE(raw ? "raw" : "plain");
    Holder h({.mode = 8, .clutColours = 16, .clutCount = 2, .width = 400, .height = 3, .seed = 2},
             raw);
    test::WriteBytes(
        h.dir / "new.tim",
        test::BuildTim(
            {.mode = 8, .clutColours = 16, .clutCount = 2, .width = 400, .height = 3, .seed = 9}));
    ASSERT_EQ(Cli({"png", h.Ref(), "--indexed", "--work", h.work, "-o", h.dir / "i.png"}).status,
              0);
    Result<PngPicture> pic = ReadPicture(h.dir / "i.png");
    ASSERT_TRUE(pic.ok());
    // Every 97th index gets bits 0 and 2 flipped, staying within 0..15, so the edits are spread
    // over the picture.
    for (size_t i = 0; i < pic->indices.size(); i += 97) pic->indices[i] ^= 5;
    ASSERT_TRUE(WritePicture(h.dir / "i.png", *pic).ok());

    // "@" is a placeholder; run replaces it with the chosen copy's image@offset.
    const std::vector<std::vector<std::string>> commands = {
        {"replace", "@", h.dir / "new.tim"},
        {"import", "@", h.dir / "i.png", "--work", h.work},
        {"set-colour", "@", "--clut", "1", "--index", "3", "1", "2", "3", "--work", h.work},
        {"set-field", "@", "Image Org Y", "77", "--work", h.work},
    };
    for (const std::vector<std::string>& command : commands) {
      SCOPED_TRACE(command[0]);
      const std::string inPlace = h.dir / "inplace.bin";
      const std::string patched = h.dir / "patched.bin";
      const std::string ppfPath = h.dir / "out.ppf";
      test::WriteBytes(inPlace, h.before);
      test::WriteBytes(patched, h.before);
      // Builds one command for a given image path plus extra flags, keeping the rest of the
      // command as listed.
      auto run = [&](const std::string& image, std::vector<std::string> extra) {
        std::vector<std::string> args = command;
        args[1] = image + "@" + std::to_string(h.offset);
        args.insert(args.end(), extra.begin(), extra.end());
        return Cli(args);
      };
      // The patch run names h.image itself, which must stay as it was.
      CliRun p = run(h.image, {"--patch", ppfPath});
      ASSERT_EQ(p.status, 0) << p.err;
      EXPECT_TRUE(Has(p.out, "Patch: " + ppfPath)) << p.out;
      EXPECT_EQ(h.Now(), h.before);  // the container is not touched
      EXPECT_FALSE(test::Exists(h.image + ".bak"));
      const Bytes ppfBytes = test::ReadAll(ppfPath);
      // Guards the fixed header bytes read below.
      ASSERT_GE(ppfBytes.size(), 60u);
      EXPECT_EQ(std::string(ppfBytes.begin(), ppfBytes.begin() + 5), "PPF30");
      // Byte 5 is the PPF 3.0 encoding field.
      EXPECT_EQ(ppfBytes[5], 2);
      EXPECT_EQ(ppfBytes[56], 0);            // BIN
      EXPECT_EQ(ppfBytes[57], raw ? 1 : 0);  // block check when the image is that large
      EXPECT_EQ(ppfBytes[58], 1);            // undo data

      // The in-place run writes to a separate copy holding the same original bytes.
      ASSERT_EQ(run(inPlace, {"--no-backup"}).status, 0);
      CliRun a = Cli({"apply-ppf", patched, ppfPath});
      ASSERT_EQ(a.status, 0) << a.err;
      EXPECT_EQ(test::ReadAll(patched), test::ReadAll(inPlace));
      // Each command does change something, so the equality above is not trivially met.
      EXPECT_NE(test::ReadAll(patched), h.before);
      if (raw) {
        EXPECT_TRUE(AllSectorsGood(patched));
      }
      // Applied once, the image no longer holds the old bytes.
      EXPECT_EQ(Cli({"apply-ppf", patched, ppfPath}).status, 1);
      CliRun u = Cli({"apply-ppf", patched, ppfPath, "--undo"});
      ASSERT_EQ(u.status, 0) << u.err;
      EXPECT_EQ(test::ReadAll(patched), h.before);
    }
  }
}

TEST(Patches, WrongImageIsRefused) {
  Holder h({.mode = 9, .clutColours = 256, .clutCount = 2, .width = 8, .height = 2, .seed = 2},
           true);
  // Sets colour 1 of CLUT 1 to 9, 9, 9, written only as a patch.
  CliRun p = Cli({"set-colour", h.Ref(), "--clut", "1", "--index", "1", "9", "9", "9", "--work",
                  h.work, "--patch", h.dir / "c.ppf"});
  ASSERT_EQ(p.status, 0) << p.err;
  // Another disc: the block check at 0x9320 differs.
  Bytes other = test::MakeRawImage(20, 99);
  // Same TIM at the same offset; only the filler of seed 99 differs.
  test::PlaceInRaw(other, h.offset, h.tim);
  test::WriteBytes(h.dir / "other.bin", other);
  CliRun r = Cli({"apply-ppf", h.dir / "other.bin", h.dir / "c.ppf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.err, "was made for another image")) << r.err;
  // The refusal leaves the other image as it was.
  EXPECT_EQ(test::ReadAll(h.dir / "other.bin"), other);
  // The same disc with other bytes where the patch writes: the undo data
  // differ. (Colour 1 of either CLUT, whichever the CLUT number names.)
  Bytes changed = h.before;
  // Colour 1 sits at 20 + 2 * 1 in CLUT 1 and at 20 + 2 * 257 in CLUT 2, with 256 colours per
  // CLUT.
  for (uint64_t inTim : {20 + 2, 20 + 2 * 257}) {
    uint64_t at = h.offset;
    for (uint64_t k = 0; k < inTim; ++k) at = CursorStep(true, at + 1);
    // Flipping every bit makes sure the byte differs.
    changed[at] ^= 0xFF;
  }
  test::WriteBytes(h.dir / "changed.bin", changed);
  CliRun c = Cli({"apply-ppf", h.dir / "changed.bin", h.dir / "c.ppf"});
  EXPECT_EQ(c.status, 1);
  EXPECT_TRUE(Has(c.err, "does not hold the expected bytes")) << c.err;
  EXPECT_EQ(test::ReadAll(h.dir / "changed.bin"), changed);
}

// Two finds in one raw image, the second starting in the sector where the
// first ends, exported with export-all --indexed.
struct TwoFinds {
  test::TempDir dir;
  std::string image = dir / "DISC.BIN";
  // The trailing slash matters, because indexed is built from work by plain concatenation.
  std::string work = dir / "work/";
  std::string indexed = work + "indexed/";
  Bytes tims[2] = {
      test::BuildTim(
          {.mode = 8, .clutColours = 16, .clutCount = 1, .width = 300, .height = 2, .seed = 21}),
      test::BuildTim(
          {.mode = 9, .clutColours = 256, .clutCount = 1, .width = 10, .height = 8, .seed = 22})};
  // offsets[1] is only set in the constructor, once the first TIM's size is known.
  uint64_t offsets[2] = {3 * kSectorSize + kUserData + 100, 0};
  Bytes before;

  TwoFinds() {
    before = test::MakeRawImage(24, 5);
    test::PlaceInRaw(before, offsets[0], tims[0]);
    // 4 bytes after the first, still in sector 3, running into sector 4.
    const uint64_t stream = 100 + tims[0].size() + 4;
    // The stream position splits into whole sectors of kPayloadSize data bytes and a remainder,
    // then turns back into a raw offset past that sector's header.
    offsets[1] = (3 + stream / sector::kPayloadSize) * kSectorSize + kUserData +
                 stream % sector::kPayloadSize;
    test::PlaceInRaw(before, offsets[1], tims[1]);
    test::WriteBytes(image, before);
  }
  std::string Png(int k) const {
    // The file name export-all gives the PNG of find k with CLUT 1: find 0 is the 4-bit kind, find
    // 1 the 8-bit kind.
    return IndexedPngFileName(work, image, offsets[k], k == 0 ? kKind4Clut : kKind8Clut, 1);
  }
};

// Overwrites one index and rewrites the PNG in place; an ASSERT failing in this void helper
// returns only from the helper.
void EditIndex(const std::string& png, size_t pixel, uint8_t value) {
  Result<PngPicture> pic = ReadPicture(png);
  ASSERT_TRUE(pic.ok()) << pic.message();
  pic->indices[pixel] = value;
  ASSERT_TRUE(WritePicture(png, *pic).ok());
}

TEST(ImportAll, ReimportsChangedPicturesOnceWithOneBackup) {
  TwoFinds t;
  // One container holding both finds.
  CliRun e = Cli({"export-all", "--indexed", "--work", t.work, t.image});
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_TRUE(Has(e.out, "2 PNG files written to " + t.indexed)) << e.out;
  Result<PictureManifest> m = ReadManifest(t.indexed);
  ASSERT_TRUE(m.ok()) << m.message();
  ASSERT_EQ(m->containers.size(), 1u);
  EXPECT_EQ(m->containers[0].pictures.size(), 2u);
  // The manifest records the container's size for spotting later changes.
  EXPECT_EQ(m->containers[0].size, t.before.size());

  CliRun same = Cli({"import-all", t.indexed, "--work", t.work});
  ASSERT_EQ(same.status, 0) << same.err;
  // Both pictures match the data: nothing is written and no backup is made.
  EXPECT_EQ(Lines(same.out).back(), "0 imported, 2 unchanged, 0 failed");
  EXPECT_EQ(test::ReadAll(t.image), t.before);
  EXPECT_FALSE(test::Exists(t.image + ".bak"));

  // Pixel 599 of the 4-bit find, and pixel 0 of the 8-bit find that starts in the sector where the
  // first ends.
  EditIndex(t.Png(0), 599, 3);
  EditIndex(t.Png(1), 0, 77);
  // --dry-run counts what would be imported but writes neither image nor backup.
  CliRun dry = Cli({"import-all", t.indexed, "--work", t.work, "--dry-run"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_TRUE(Has(dry.out, "Would import " + FileNamePart(t.Png(0)))) << dry.out;
  EXPECT_EQ(Lines(dry.out).back(),
            "2 imported, 0 unchanged, 0 failed (dry run: nothing was written)");
  EXPECT_EQ(test::ReadAll(t.image), t.before);

  // The patch of both finds, merged where they share a sector.
  const std::string patched = t.dir / "patched.bin";
  test::WriteBytes(patched, t.before);
  // With --patch both finds go into one patch file, and the container stays as it was.
  CliRun p = Cli({"import-all", t.indexed, "--work", t.work, "--patch", t.dir / "all.ppf"});
  ASSERT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(test::ReadAll(t.image), t.before);
  ASSERT_EQ(Cli({"apply-ppf", patched, t.dir / "all.ppf"}).status, 0);

  // The real write of both finds, with a single .bak of the state before.
  CliRun r = Cli({"import-all", t.indexed, "--work", t.work});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(r.out).back(), "2 imported, 0 unchanged, 0 failed");
  EXPECT_EQ(test::ReadAll(t.image + ".bak"), t.before);
  // The merged patch gives the same bytes as the in-place import.
  EXPECT_EQ(test::ReadAll(patched), test::ReadAll(t.image));
  EXPECT_TRUE(AllSectorsGood(t.image));
  Result<Entry> a = OpenEntry(t.image, t.offsets[0], t.tims[0].size());
  Result<Entry> b = OpenEntry(t.image, t.offsets[1], t.tims[1].size());
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->pixels[599], 3);
  EXPECT_EQ(b->pixels[0], 77);

  // The manifest follows the container; changed behind its back, the
  // container is refused until --force.
  CliRun again = Cli({"import-all", t.indexed, "--work", t.work});
  EXPECT_EQ(Lines(again.out).back(), "0 imported, 2 unchanged, 0 failed");
  Bytes edited = test::ReadAll(t.image);
  // A byte in sector 20, beyond both finds, changes only the container as a whole.
  edited[20 * kSectorSize + 500] ^= 1;
  test::WriteBytes(t.image, edited);
  EditIndex(t.Png(1), 1, 78);
  CliRun refused = Cli({"import-all", t.indexed, "--work", t.work});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(Has(refused.err, "has changed since the export")) << refused.err;
  // The whole container is refused, so both of its pictures fail, even the one without an edit.
  EXPECT_EQ(Lines(refused.out).back(), "0 imported, 0 unchanged, 2 failed");
  EXPECT_EQ(test::ReadAll(t.image), edited);
  CliRun forced = Cli({"import-all", t.indexed, "--work", t.work, "--force", "--no-backup"});
  ASSERT_EQ(forced.status, 0) << forced.err;
  // PNG 0 already matches the data; only the edited PNG 1 is written.
  EXPECT_EQ(Lines(forced.out).back(), "1 imported, 1 unchanged, 0 failed");
}

// A container or manifest that is no regular file (a FIFO no one writes,
// /dev/zero, which never ends) is refused before it is read: import-all
// fails at once, naming it. Run in a child that an alarm would end, so a
// hang fails the test instead of stopping the suite.
TEST(ImportAll, RefusesWhatIsNoRegularFileWithoutReading) {
  test::TempDir dir;
  const std::string fifo = dir / "pipe.bin";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string zeroLink = dir / "zero.bin";
  ASSERT_EQ(::symlink("/dev/zero", zeroLink.c_str()), 0);
  struct Case {
    const char* name;
    std::string container;  // the manifest's container
    bool manifestIsFifo;    // the manifest itself
    std::string refused;    // named in the message
  } cases[] = {
      {"container FIFO", fifo, false, fifo},
      {"container /dev/zero", "/dev/zero", false, "/dev/zero"},
      {"container linked to /dev/zero", zeroLink, false, zeroLink},
      {"manifest FIFO", "", true, "manifest.json"},
  };
  for (const Case& c : cases) {
    // &c - cases is the case's index, giving each case its own folder m0/, m1/ and so on.
    const std::string folder = dir / (std::string("m") + std::to_string(&c - cases) + "/");
    ASSERT_TRUE(MakeDirs(folder).ok());
    if (c.manifestIsFifo) {
      // The manifest itself is a FIFO, so reading it would block.
      ASSERT_EQ(::mkfifo((folder + kManifestFile).c_str(), 0600), 0);
    } else {
      PictureManifest m;
      // A manifest naming the case's container with one picture.
      m.containers.push_back({c.container, 4096, 0x12345678, false, {{"a.png", 0, 96, 4, 1}}});
      ASSERT_TRUE(WriteManifest(folder, m).ok());
    }
    const std::string said = folder + "said";
    // The child runs the CLI under a 30-second alarm; if the command hangs, SIGALRM ends the child
    // and the parent sees a signal rather than an exit.
    pid_t pid = ::fork();
    if (pid == 0) {
      ::alarm(30);
      CliRun r = Cli({"import-all", folder, "--work", dir / "work"});
      // The message goes to a file because the child's memory is lost once it exits, and _exit
      // skips the parent's test teardown.
      test::WriteBytes(said, Bytes(r.err.begin(), r.err.end()));
      ::_exit(r.status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Not exited normally means the alarm killed the child: the command blocked reading.
    ASSERT_TRUE(WIFEXITED(status)) << c.name << ": stopped by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1) << c.name;
    const Bytes err = test::ReadAll(said);
    const std::string text(err.begin(), err.end());
    // Named, with the reason (a container is refused as it is opened to be
    // locked for the write).
    EXPECT_TRUE(Has(text, c.refused + "\"")) << c.name << "\n" << text;
    // The reason appears either alone or after the "for writing" phrase used when the container is
    // opened to be locked.
    EXPECT_TRUE(Has(text, "\": not a regular file") ||
                Has(text, "\" for writing: not a regular file"))
        << c.name << "\n"
        << text;
  }
}

// Each line of import-all reaches its output as the find is written, not at
// the end: while the second container waits for its lock, the line of the
// first one can be read from the output file already.
TEST(ImportAll, PrintsEachLineAsItHappens) {
  TwoFinds t;
  // A second container with the same bytes, exported together with the first.
  const std::string second = t.dir / "DISC2.BIN";
  test::WriteBytes(second, t.before);
  ASSERT_EQ(Cli({"export-all", "--indexed", "--work", t.work, t.image, second}).status, 0);
  EditIndex(t.Png(0), 599, 3);
  EditIndex(IndexedPngFileName(t.work, second, t.offsets[0], kKind4Clut, 1), 599, 3);
  // An exclusive flock on the second container makes import-all wait there after finishing the
  // first.
  FileHandle held(::open(second.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);

  const std::string output = t.dir / "output";
  // Output goes to a file through the shell rather than a pipe, so the first line shows up early
  // only if the program writes it out as it goes.
  const std::string command = std::string(ZP_CLI_PATH) + " import-all '" + t.indexed +
                              "' --work '" + t.work + "' >'" + output + "' 2>/dev/null";
  pid_t pid = ::fork();
  // The child's shell runs the CLI; _exit(127) is reached only if execl fails.
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const std::string firstLine = "Imported " + FileNamePart(t.Png(0)) + " into " + t.image;
  bool seen = false;
  // Polls up to 600 times at 50 ms, about 30 seconds, for the first container's line; the lock is
  // then released whatever was seen, so the child can finish before waitpid.
  for (int k = 0; k < 600 && !seen; ++k) {
    const Bytes out = test::ReadAll(output);
    seen = Has(std::string(out.begin(), out.end()), firstLine);
    if (!seen) ::usleep(50 * 1000);
  }
  ::flock(held.get(), LOCK_UN);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(seen) << "no line before the end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const Bytes out = test::ReadAll(output);
  // Each container has one edited and one untouched picture, hence 2 imported and 2 unchanged.
  EXPECT_TRUE(Has(std::string(out.begin(), out.end()), "2 imported, 2 unchanged, 0 failed"));
}

// --force into a container changed since the export keeps the backup it
// has (from before that change, maybe the only copy) rather than replacing
// it with the changed state; without a backup one is made as always.
TEST(ImportAll, ForceKeepsTheBackupOfAChangedContainer) {
  TwoFinds t;
  ASSERT_EQ(Cli({"export-all", "--indexed", "--work", t.work, t.image}).status, 0);
  // The first import makes the .bak holding the original bytes.
  EditIndex(t.Png(0), 10, 3);
  ASSERT_EQ(Cli({"import-all", t.indexed, "--work", t.work}).status, 0);
  ASSERT_EQ(test::ReadAll(t.image + ".bak"), t.before);

  struct Case {
    const char* name;
    bool backupThere;
  } cases[] = {{"a backup there", true}, {"no backup", false}};
  // Pre-incremented per case, to 41 then 42, so each case writes a new value to pixel 2.
  uint8_t value = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.backupThere) {
      // The second case removes the backup kept by the first.
      ASSERT_EQ(::unlink((t.image + ".bak").c_str()), 0);
    }
    // Builds on whatever the previous case left in the image.
    Bytes changed = test::ReadAll(t.image);
    changed[20 * kSectorSize + 500] ^= 1;  // behind the manifest's back
    test::WriteBytes(t.image, changed);
    EditIndex(t.Png(1), 2, ++value);
    CliRun forced = Cli({"import-all", t.indexed, "--work", t.work, "--force"});
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(Lines(forced.out).back(), "1 imported, 1 unchanged, 0 failed");
    // With a backup there, it still holds the original; without one, the new backup is the changed
    // state.
    EXPECT_EQ(test::ReadAll(t.image + ".bak"), c.backupThere ? t.before : changed);
    EXPECT_EQ(Has(forced.err, "was kept as it was"), c.backupThere) << forced.err;
    Result<Entry> b = OpenEntry(t.image, t.offsets[1], t.tims[1].size());
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(b->pixels[2], value);
  }
}

// A 4-bit find whose flag word reads 0x00007C48 (mode byte 0x48, reserved
// byte 0x7C): only the lenient header rule opens it.
const test::TimSpec kDirty = {.mode = 8,
                              .clutColours = 16,
                              .clutCount = 2,
                              .width = 300,
                              .height = 3,
                              .flagBits = 0x7C40,
                              .seed = 7};

// The byte of pixel 1201 (an odd one: the high nibble) of kDirty in `h`'s
// container, found through the sector gaps, and a new index for it.
constexpr size_t kEditedPixel = 1201;
// Offset inside the TIM: 20 bytes, two CLUTs of 16 colours at 2 bytes each, the 12-byte pixel
// header, then 1201 / 2 = 600, for 696; the steps carry it across the raw sector gaps.
uint64_t EditedByte(const Holder& h) {
  uint64_t at = h.offset;
  const uint64_t inTim = 20 + 2 * 16 * 2 + 12 + kEditedPixel / 2;
  for (uint64_t k = 0; k < inTim; ++k) at = CursorStep(true, at + 1);
  return at;
}
uint8_t NewIndex(const Holder& h) {
  // Takes the stored high nibble and flips bits 0 and 2, so the result always differs from it and
  // stays within 0..15.
  return uint8_t((h.before[EditedByte(h)] >> 4) ^ 5);
}

TEST(LenientImport, ADirtyFindTakesAPictureOnlyWithLenient) {
  Holder h(kDirty, true);
  const std::string png = h.dir / "d.png";
  // The export needs --lenient as well, since the strict header rule refuses this flag word.
  CliRun e = Cli({"png", h.Ref(), "--indexed", "--lenient", "--work", h.work, "-o", png});
  ASSERT_EQ(e.status, 0) << e.err;
  EditIndex(png, kEditedPixel, NewIndex(h));
  const std::string ppf = h.dir / "d.ppf";
  struct Case {
    const char* what;
    std::vector<std::string> extra;
    int status;
    const char* says;  // in standard output or error
  } cases[] = {
      {"strict", {"--no-backup"}, 1, "not a TIM header (id 0x10, version 0, mode 72)"},
      {"strict patch", {"--patch", ppf}, 1, "not a TIM header (id 0x10, version 0, mode 72)"},
      {"lenient patch", {"--patch", ppf, "--lenient"}, 0, "Patch: "},
      {"lenient", {"--no-backup", "--lenient"}, 0, "Imported "},
  };
  // Runs in order: the lenient patch is written from the untouched image before the last case
  // writes in place.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"import", h.Ref(), png, "--work", h.work};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    CliRun r = Cli(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(Has(r.out + r.err, c.says)) << r.out << r.err;
    // Every case but the last must leave the container as it was.
    if (std::string(c.what) != "lenient") {
      EXPECT_EQ(h.Now(), h.before);
    }
  }
  // Exactly the edited nibble and its sector's EDC/ECC changed; the flag
  // word keeps its junk.
  const Bytes now = h.Now();
  const uint64_t at = EditedByte(h);
  for (uint64_t d : Differences(h.before, now)) {
    const bool eccArea =
        d / kSectorSize == at / kSectorSize && d % kSectorSize >= sector::kPayloadEnd;
    EXPECT_TRUE(d == at || eccArea) << d;
  }
  EXPECT_EQ(now[at] >> 4, NewIndex(h));
  EXPECT_TRUE(AllSectorsGood(h.image));
  // The patch written leniently gives the same image.
  const std::string copy = h.dir / "copy.bin";
  test::WriteBytes(copy, h.before);
  // d.ppf was made against the original bytes, so applied to a copy of them it must give the
  // leniently imported image.
  ASSERT_EQ(Cli({"apply-ppf", copy, ppf}).status, 0);
  EXPECT_EQ(test::ReadAll(copy), now);
}

TEST(LenientImport, ImportAllReadsTheFindsOfALenientExportLeniently) {
  // A strict export's manifest stays as it was: no "lenient" key.
  {
    // A clean header with no flag junk, exported strictly.
    Holder clean({.mode = 8, .clutColours = 16, .clutCount = 1, .width = 4, .height = 2}, false);
    ASSERT_EQ(Cli({"export-all", "--indexed", "--work", clean.work, clean.image}).status, 0);
    const Bytes text = test::ReadAll(clean.work + "/indexed/manifest.json");
    // A strict export writes no "lenient" key at all.
    EXPECT_FALSE(Has(std::string(text.begin(), text.end()), "lenient"));
  }
  Holder h(kDirty, true);
  const std::string indexed = h.work + "/indexed/";
  CliRun e = Cli({"export-all", "--indexed", "--lenient", "--work", h.work, h.image});
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_TRUE(Has(e.out, "1 PNG file written")) << e.out;
  Result<PictureManifest> remembered = ReadManifest(indexed);
  ASSERT_TRUE(remembered.ok()) << remembered.message();
  ASSERT_EQ(remembered->containers.size(), 1u);
  EXPECT_TRUE(remembered->containers[0].lenient);
  // Edits the same pixel through the name export-all gave the find's PNG.
  EditIndex(IndexedPngFileName(h.work + "/", h.image, h.offset, kKind4Clut, 1), kEditedPixel,
            NewIndex(h));
  // The same manifest as a build that did not record the rule wrote it.
  PictureManifest unrecorded = *remembered;
  unrecorded.containers[0].lenient = false;

  struct Case {
    const char* what;
    const PictureManifest* manifest;
    std::vector<std::string> extra;
    int status;
    const char* last;
  } cases[] = {
      {"recorded", &*remembered, {}, 0, "1 imported, 0 unchanged, 0 failed (dry run"},
      {"not recorded", &unrecorded, {}, 1, "0 imported, 0 unchanged, 1 failed (dry run"},
      {"not recorded, --lenient",
       &unrecorded,
       {"--lenient"},
       0,
       "1 imported, 0 unchanged, 0 failed (dry run"},
  };
  // Without the recorded rule the find is read strictly and fails unless --lenient is given.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteManifest(indexed, *c.manifest).ok());
    // --dry-run in every case keeps the image as it was, which is checked after the loop.
    std::vector<std::string> args = {"import-all", indexed, "--work", h.work, "--dry-run"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    CliRun r = Cli(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(Has(Lines(r.out).back(), c.last)) << r.out;
    if (c.status != 0) {
      EXPECT_TRUE(Has(r.err, "not a TIM header")) << r.err;
    }
  }
  EXPECT_EQ(h.Now(), h.before);

  // Written for real from the recording manifest, which keeps the rule.
  ASSERT_TRUE(WriteManifest(indexed, *remembered).ok());
  // The real write, in place and without a backup.
  CliRun r = Cli({"import-all", indexed, "--work", h.work, "--no-backup"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(r.out).back(), "1 imported, 0 unchanged, 0 failed");
  EXPECT_EQ(h.Now()[EditedByte(h)] >> 4, NewIndex(h));
  EXPECT_TRUE(AllSectorsGood(h.image));
  Result<PictureManifest> after = ReadManifest(indexed);
  ASSERT_TRUE(after.ok());
  EXPECT_TRUE(after->containers[0].lenient);
  // After the write the manifest records the container's new CRC and keeps lenient set.
  EXPECT_NE(after->containers[0].crc32, remembered->containers[0].crc32);

  // The rule is true or false, nothing else.
  const Bytes written = test::ReadAll(indexed + kManifestFile);
  std::string text(written.begin(), written.end());
  const size_t key = text.find("\"lenient\": true");
  ASSERT_NE(key, std::string::npos) << text;
  // 15 is the length of "\"lenient\": true", replaced by an integer the reader must refuse.
  text.replace(key, 15, "\"lenient\": 1");
  test::WriteBytes(indexed + kManifestFile, Bytes(text.begin(), text.end()));
  CliRun refused = Cli({"import-all", indexed, "--work", h.work});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(Has(refused.err, "has a \"lenient\" that is not true or false")) << refused.err;
}

}  // namespace
}  // namespace zp
