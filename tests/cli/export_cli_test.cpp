// zorbitp-cli info, png, export-all, extract, bmp and convert: the files
// they write (PNGs read back with libpng), their names, and their failures
// (exit status 1, one line on standard error, no success line).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "cli/commands.h"
#include "core/file_io.h"
#include "core/sector_header.h"
#include "io/png_check.h"
#include "support/cli_run.h"
#include "support/file_helpers.h"
#include "support/tim_builder.h"
#include "view/bmp_file.h"
#include "view/decode.h"

namespace zp {
namespace {

using test::Cli;
using test::CliRun;
using test::Lines;

using test::BuildTim;

// The fixtures folder macro joins this literal at compile time; each use appends a file name, and
// "@N" after a path names the find at byte offset N (the cut test below passes "@10" for a find
// behind ten zero bytes).
const std::string kReal = ZP_FIXTURES_DIR "/real-tims/";

// Each test gets its own temporary folder: inputs are written into it with Put, and the CLI's
// --work output goes to work_ inside it.
class ExportCli : public ::testing::Test {
 protected:
  // Paths are joined by plain concatenation here and in work_, so dir_ is taken to end in a
  // separator; returning the full path lets callers append "@0".
  std::string Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    test::WriteBytes(dir_ + name, bytes);
    return dir_ + name;
  }
  // Callers check ok before trusting width, height or samples; samples are 16-bit values, four per
  // pixel.
  pngcheck::Decoded Png(const std::string& path) { return pngcheck::Decode(test::ReadBytes(path)); }
  // Also after a failure: a test leaves nothing in the temporary folder.
  test::TempDir temp_;
  // temp_ is declared before dir_, so it is built first; moving dir_ above it would read a TempDir
  // that does not exist yet.
  std::string dir_ = temp_.path();
  // Depends on dir_ being initialised first, which holds because members initialise in declaration
  // order.
  std::string work_ = dir_ + "work/";
};

// Two CLUTs: CLUT 1 red ramp, CLUT 2 green ramp; pixels 0..15 then 15..0,
// colour 0 of CLUT 1 is black (transparent when asked).
std::vector<uint8_t> TwoClutFind() {
  // Row 1 holds k in the low five bits (red) and row 2 holds k << 5 (green), so index k is a plain
  // ramp in each row.
  std::vector<uint16_t> clut(32);
  for (uint16_t k = 0; k < 16; ++k) {
    clut[k] = k;
    clut[16 + k] = uint16_t(k << 5);
  }
  // Mode 8 is 4-bit with CLUT. Width counts 16-bit words: 2 words × 4 pixels gives 8 pixels per
  // row. Low nibble comes first, so the eight bytes give row 0 indices 0..7 and row 1 indices
  // 8..15.
  return BuildTim({.mode = 8,
                   .clutColours = 16,
                   .clutCount = 2,
                   .clut = clut,
                   .width = 2,
                   .height = 2,
                   .data = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}});
}

// The 16-bit cube has mode 02 and a width of 0x0080 = 128 words, which is 128 pixels at one word
// each.
TEST_F(ExportCli, InfoPrintsTheRowsTabSeparated) {
  CliRun r = Cli({"info", kReal + "ps1tests_cube16.tim@0"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 19u);
  EXPECT_EQ(lines[5], "BPP\t02\t16-bit (without CLUT)");
  EXPECT_EQ(lines[10], "Image:\t\t");
  EXPECT_EQ(lines[14], "Image Width\t0080\t128");
  EXPECT_EQ(lines[18], "Check\t\tOK");

  // A strict read refuses this find with status 1, nothing on standard output and exactly one line
  // on standard error.
  CliRun bad = Cli({"info", kReal + "n00brom_font.tim@0"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(bad.out.empty());
  EXPECT_EQ(Lines(bad.err).size(), 1u);
  EXPECT_NE(bad.err.find("not a TIM header"), std::string::npos) << bad.err;
  // No path at all is a usage error (2); a path without "@N" is refused as input (1).
  EXPECT_EQ(Cli({"info"}).status, 2);
  EXPECT_EQ(Cli({"info", "no-offset"}).status, 1);
}

TEST_F(ExportCli, LenientFindsOpenOnlyLeniently) {
  // The flag word is bytes 4..7 read little-endian: 98 FE 48 00 gives 0x0048FE98. Its low four
  // bits, 8, pick 4-bit with CLUT, so info shows the 27 rows of a CLUT find instead of 19.
  CliRun info = Cli({"info", kReal + "n00brom_font.tim@0", "--lenient"});
  ASSERT_EQ(info.status, 0) << info.err;
  std::vector<std::string> lines = Lines(info.out);
  ASSERT_EQ(lines.size(), 27u);
  EXPECT_EQ(lines[5], "BPP\t98\t4-bit (with CLUT)");
  EXPECT_EQ(lines[6], "Reserved3\tFE\t");
  EXPECT_EQ(lines[26], "Check\t\tflag word 0x0048FE98: bits above the mode are set (lenient find)");
  // The stored image block length is 268 while the size gives 16396; the Check row prints the
  // difference, 268 − 16396 = −16128.
  EXPECT_EQ(Lines(Cli({"info", kReal + "psn00b_gte_texture.tim@0"}).out).back(),
            "Check\t\timage block length 268, expected 16396 (-16128)");

  // Drawn through the low four bits: the same pixels as a copy whose flag
  // word is clean, and named as the lenient scan names it.
  std::vector<uint8_t> dirty = test::ReadRealTim("n00brom_font.tim");
  // The clean copy keeps only mode 8 in the flag word (bytes 4..7 become 08 00 00 00), so any
  // pixel difference would come from how the dirty bits are read.
  std::vector<uint8_t> clean = dirty;
  clean[4] = 0x08;
  clean[5] = clean[6] = clean[7] = 0;
  const std::string dirtyPath = Put("FONT.TIM", dirty);
  const std::string cleanPath = Put("CLEAN.TIM", clean);
  // Without --lenient, png refuses the dirty find.
  EXPECT_EQ(Cli({"png", dirtyPath + "@0", "--work", work_}).status, 1);
  CliRun png = Cli({"png", dirtyPath + "@0", "--work", work_, "--lenient"});
  ASSERT_EQ(png.status, 0) << png.err;
  // The lenient find is named with B where the clean copy below gets G; the rest of the name
  // matches.
  EXPECT_EQ(png.out, work_ + "images/FONT.TIM_000001_B_4c_image1.png\n");
  CliRun ref = Cli({"png", cleanPath + "@0", "--work", work_});
  ASSERT_EQ(ref.status, 0) << ref.err;
  pngcheck::Decoded a = Png(work_ + "images/FONT.TIM_000001_B_4c_image1.png");
  pngcheck::Decoded b = Png(work_ + "images/CLEAN.TIM_000001_G_4c_image1.png");
  ASSERT_TRUE(a.ok && b.ok);
  EXPECT_EQ(a.width, 64u);
  EXPECT_EQ(a.samples, b.samples);

  // Extracted byte for byte, header as stored.
  CliRun ex = Cli({"extract", dirtyPath + "@0", "-o", dir_ + "out.tim", "--lenient"});
  // Even with --lenient, extract keeps the dirty flag word: the output equals the input byte for
  // byte.
  ASSERT_EQ(ex.status, 0) << ex.err;
  EXPECT_EQ(test::ReadBytes(dir_ + "out.tim"), dirty);

  // Every PNG of a lenient export-all.
  CliRun all = Cli({"export-all", "--lenient", "--work", work_, dirtyPath});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.out, "1 PNG file written to " + work_ + "images/\n");
}

TEST_F(ExportCli, PngNamesCluts) {
  std::string file = Put("TWO.BIN", TwoClutFind());
  // CLUTs are numbered from 1, and the number shows in the name as image2.
  CliRun one = Cli({"png", file + "@0", "--clut", "2", "--work", work_});
  ASSERT_EQ(one.status, 0) << one.err;
  const std::string second = work_ + "images/TWO.BIN_000001_G_4c_image2.png";
  EXPECT_EQ(one.out, second + "\n");
  pngcheck::Decoded d = Png(second);
  ASSERT_TRUE(d.ok) << d.error;
  ASSERT_EQ(d.width, 8u);
  ASSERT_EQ(d.height, 2u);
  // Pixel 5 of row 0 is index 5: green 40 through CLUT 2.
  EXPECT_EQ(d.samples[5 * 4 + 0], 0);
  // Index 5 through row 2 is the word 5 << 5: green field 5, widened 5 × 8 = 40, stored as 40 ×
  // 256 = 10240; alpha 255 × 256 = 65280.
  EXPECT_EQ(d.samples[5 * 4 + 1], 40 * 256);
  EXPECT_EQ(d.samples[5 * 4 + 3], 65280);

  // --all-cluts writes one file per CLUT in CLUT order, so the --clut 2 file is written again as
  // the second line.
  CliRun all = Cli({"png", file + "@0", "--all-cluts", "--transparent", "--work", work_});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(Lines(all.out),
            (std::vector<std::string>{work_ + "images/TWO.BIN_000001_G_4c_image1.png", second}));
  pngcheck::Decoded first = Png(work_ + "images/TWO.BIN_000001_G_4c_image1.png");
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first.samples[3], 0);            // index 0 of CLUT 1 is black: transparent
  // Index 1 of row 1 is red field 1, widened to 8 and stored as 8 × 256.
  EXPECT_EQ(first.samples[4 + 0], 8 * 256);  // index 1: red 8
  EXPECT_EQ(first.samples[4 + 3], 65280);

  // Palette offset -1: pixel index 1 shows colour 0.
  std::string out = dir_ + "off.png";
  ASSERT_EQ(Cli({"png", file + "@0", "--palette-offset", "-1", "-o", out, "--work", work_}).status,
            0);
  EXPECT_EQ(Png(out).samples[4], 0);
  // Offset −1 shifts indices down with wraparound: index 0 shows colour 15, red 15 × 8 = 120,
  // stored as 30720.
  EXPECT_EQ(Png(out).samples[0], 15 * 8 * 256);  // index 0 wraps to colour 15

  // Each refusal adds its options to a png call: status 1 for a request this find cannot meet, 2
  // for a usage error; either way stdout stays empty and the message names the cause.
  struct Refusal {
    std::vector<std::string> args;
    int status;
    const char* says;
  } refusals[] = {
      {{"--clut", "3"}, 1, "has 2 CLUTs, not 3"},
      {{"--palette-offset", "16"}, 1, "outside -15..15"},
      {{"--clut", "0"}, 2, "from 1"},
      {{"--depth", "5"}, 2, "4, 8, 16 or 24"},
      {{"--clut", "1", "--all-cluts"}, 2, "exclude"},
      {{"--all-cluts", "-o", "x.png"}, 2, "-o names one file"},
  };
  for (const Refusal& c : refusals) {
    std::vector<std::string> args = {"png", file + "@0", "--work", work_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    CliRun r = Cli(args);
    EXPECT_EQ(r.status, c.status) << c.says;
    EXPECT_TRUE(r.out.empty()) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

TEST_F(ExportCli, PngKindsWithoutClutDepthOverrideAndMixed) {
  // 16-bit without CLUT: k = 0; --depth 8 reads its bytes as indices shown
  // through a generated palette file named after the row.
  std::string file = kReal + "ps1tests_cube16.tim@0";
  // A find without CLUT is numbered image0 and tagged 16nc.
  CliRun r = Cli({"png", file, "--work", work_});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, work_ + "images/ps1tests_cube16.tim_000001_G_16nc_image0.png\n");
  pngcheck::Decoded d = Png(work_ + "images/ps1tests_cube16.tim_000001_G_16nc_image0.png");
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.width, 128u);
  // The expected first pixel is decoded with the program's own 16-bit colour function; an 8-bit
  // channel becomes a 16-bit sample by × 256.
  Rgb c = ColourFrom16(0x73BD);
  EXPECT_EQ(d.samples[0], c.r * 256);
  EXPECT_EQ(d.samples[1], c.g * 256);

  std::string out8 = dir_ + "as8.png";
  // Read as 8-bit, the 128 words become 256 one-byte indices per row, so the width doubles; the
  // palette they go through is written as a BMP under palettes/.
  ASSERT_EQ(Cli({"png", file, "--depth", "8", "-o", out8, "--work", work_}).status, 0);
  EXPECT_EQ(Png(out8).width, 256u);
  EXPECT_TRUE(IsRegularFile(work_ + "palettes/ps1tests_cube16.tim_000001_G_16nc_pal.bmp"));

  // Mode 4 is reported as Mixed; png fails and leaves no output file.
  std::string mixed = Put("MIX.BIN", BuildTim({.mode = 4, .width = 2, .height = 2}));
  CliRun m = Cli({"png", mixed + "@0", "-o", dir_ + "mixed.png", "--work", work_});
  EXPECT_EQ(m.status, 1);
  EXPECT_NE(m.err.find("Mixed (without CLUT)"), std::string::npos) << m.err;
  EXPECT_FALSE(IsRegularFile(dir_ + "mixed.png"));
}

TEST_F(ExportCli, WriteFailuresAreReportedWithoutSuccess) {
  // A regular file named blocker makes every path below "blocker/" unwritable, so png, export-all
  // and bmp must each fail at their first write.
  test::WriteBytes(dir_ + "blocker", {1});
  std::string bad = dir_ + "blocker/";
  CliRun png = Cli({"png", kReal + "psn00b_ball16c.tim@0", "--work", bad});
  EXPECT_EQ(png.status, 1);
  EXPECT_TRUE(png.out.empty()) << png.out;
  EXPECT_EQ(Lines(png.err).size(), 1u) << png.err;
  EXPECT_NE(png.err.find(bad), std::string::npos) << png.err;

  CliRun all = Cli({"export-all", "--work", bad, kReal + "psn00b_ball16c.tim"});
  EXPECT_EQ(all.status, 1);
  EXPECT_TRUE(all.out.empty()) << all.out;

  CliRun bmp = Cli({"bmp", kReal + "psn00b_ball16c.tim@0", "-o", bad + "x.bmp", "--work", work_});
  EXPECT_EQ(bmp.status, 1);
  EXPECT_TRUE(bmp.out.empty());

  // Through the real program: exit status and one line on standard error.
  std::string cmd = std::string(ZP_CLI_PATH) + " png " + kReal + "psn00b_ball16c.tim@0 --work " +
                    bad + " >" + dir_ + "o.txt 2>" + dir_ + "e.txt";
  int st = std::system(cmd.c_str());
  // WEXITSTATUS is only meaningful once WIFEXITED shows a normal exit.
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 1);
  EXPECT_TRUE(test::ReadBytes(dir_ + "o.txt").empty());
  std::vector<uint8_t> e = test::ReadBytes(dir_ + "e.txt");
  EXPECT_EQ(Lines(std::string(e.begin(), e.end())).size(), 1u);
}

// A raw CD image of 40 sectors holding every real TIM the scanner accepts
// plus a 24-bit find of odd width, some across sector boundaries, and a
// plain archive with the same finds one after another.
std::vector<uint8_t> Archive(std::vector<std::vector<uint8_t>> tims) {
  // The first find starts at offset 100, and each later one 33 filler bytes after the end of the
  // one before.
  std::vector<uint8_t> out(100, 0xCC);
  for (const auto& t : tims) {
    out.insert(out.end(), t.begin(), t.end());
    out.insert(out.end(), 33, 0xCC);
  }
  return out;
}

std::vector<uint8_t> InRawImage(const std::vector<uint8_t>& stream) {
  // Integer division plus one always leaves room for a partial last payload; a stream that fills
  // whole payloads exactly gets one extra all-zero payload.
  size_t sectors = stream.size() / sector::kPayloadSize + 1;
  // Bytes outside each header and payload keep 0xEE.
  std::vector<uint8_t> img(sectors * sector::kSize, 0xEE);
  for (size_t s = 0; s < sectors; ++s) {
    // Each sector's header carries its own index s, so sector headers count up from 0.
    sector::WriteMode2Form1Header(img.data() + s * sector::kSize, s);
    for (size_t i = 0; i < sector::kPayloadSize; ++i) {
      const size_t at = s * sector::kPayloadSize + i;
      // Stream byte at is placed in sector at / payload size at payload index at % payload size;
      // past the stream's end the payload is zero.
      img[s * sector::kSize + sector::kPayloadOffset + i] = at < stream.size() ? stream[at] : 0;
    }
  }
  return img;
}

TEST_F(ExportCli, ExportAllWritesOneViewablePngPerFind) {
  std::vector<std::vector<uint8_t>> tims;
  std::vector<std::pair<uint32_t, uint32_t>> sizes;
  for (const char* name : {"psn00b_ball16c.tim", "psn00b_texture64.tim", "ps1tests_cube16.tim",
                           "psn00b_lamelotl16c.tim", "psn00b_bungirl.tim"})
    tims.push_back(test::ReadBytes(kReal + name));
  // Width 5 words is 10 bytes, which holds three whole 3-byte pixels; the odd PNG below checks
  // width 3 and red = byte 0 = 1, stored as 256.
  tims.push_back(BuildTim({.mode = 3, .width = 5, .height = 3, .data = {1, 2, 3}}));
  // Mode 12 is mode 8 plus 4, which the tools treat as mixed: listed but given no image.
  tims.push_back(BuildTim({.mode = 12,
                           .clutColours = 16,
                           .clutCount = 1,
                           .width = 2,
                           .height = 2}));  // mixed: listed, no image
  std::vector<uint8_t> stream = Archive(tims);
  std::filesystem::create_directories(dir_ + "disc");
  // The same stream goes in twice, once wrapped in raw sectors and once as a plain file, so both
  // readings of each find can be compared.
  Put("disc/GAME.BIN", InRawImage(stream));
  Put("disc/ARCHIVE.DAT", stream);

  CliRun r = Cli({"export-all", "--work", work_, dir_ + "disc"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Seven finds per container, one mixed: 6 × 2 = 12 PNGs and 2 mixed finds.
  EXPECT_EQ(r.out, "12 PNG files written to " + work_ + "images/; 2 mixed finds have no image\n");
  size_t pngs = 0;
  for (const auto& e : std::filesystem::directory_iterator(work_ + "images")) {
    pngcheck::Decoded d = Png(e.path());
    EXPECT_TRUE(d.ok) << e.path();
    EXPECT_GT(d.width, 0u);
    ++pngs;
  }
  EXPECT_EQ(pngs, 12u);
  // Same pixels from the raw image and from the plain archive. The rows of
  // one run are numbered on across files, ARCHIVE.DAT listed first.
  pngcheck::Decoded a = Png(work_ + "images/GAME.BIN_000011_G_4c_image1.png");
  pngcheck::Decoded b = Png(work_ + "images/ARCHIVE.DAT_000004_G_4c_image1.png");
  ASSERT_TRUE(a.ok && b.ok);
  EXPECT_EQ(a.samples, b.samples);
  pngcheck::Decoded odd = Png(work_ + "images/GAME.BIN_000013_G_24nc_image0.png");
  ASSERT_TRUE(odd.ok);
  EXPECT_EQ(odd.width, 3u);
  EXPECT_EQ(odd.samples[0], 256);  // red = byte 0
}

TEST_F(ExportCli, ExportAllOverTheDemoContainer) {
  ASSERT_EQ(Cli({"demo", dir_ + "demo.bin"}).status, 0);
  CliRun scan = Cli({"scan", "--work", work_, dir_ + "demo.bin"});
  ASSERT_EQ(scan.status, 0) << scan.err;
  // scan prints one line per find; a line containing "_Mix0" marks a mixed find, which export-all
  // gives no PNG.
  const size_t finds = Lines(scan.out).size();
  size_t mixed = 0;
  for (const std::string& row : Lines(scan.out)) mixed += row.find("_Mix0") != std::string::npos;

  CliRun r = Cli({"export-all", "--work", work_, dir_ + "demo.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  size_t pngs = 0;
  for (const auto& e : std::filesystem::directory_iterator(work_ + "images")) {
    pngcheck::Decoded d = Png(e.path());
    EXPECT_TRUE(d.ok) << e.path();
    EXPECT_GT(d.width * d.height, 0u) << e.path();
    ++pngs;
  }
  EXPECT_EQ(pngs, finds - mixed);
  EXPECT_NE(r.out.find(std::to_string(mixed) + " mixed find"), std::string::npos) << r.out;
}

// Every file below `root` by its path relative to `root`, with its bytes.
std::map<std::string, std::vector<uint8_t>> FileBytesBelow(const std::string& root) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_regular_file())
      files[std::filesystem::relative(e.path(), root).string()] = test::ReadBytes(e.path());
  return files;
}

// The search resumes after the text just inserted, so a replacement that contains `from` cannot be
// matched again.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

TEST_F(ExportCli, ExportAllOnManyThreadsWritesWhatOneThreadWrites) {
  ASSERT_EQ(Cli({"demo", dir_ + "demo.bin"}).status, 0);
  std::filesystem::create_directories(dir_ + "disc");
  std::vector<std::vector<uint8_t>> tims;
  for (const char* name : {"psn00b_ball16c.tim", "psn00b_texture64.tim", "ps1tests_cube16.tim",
                           "psn00b_lamelotl16c.tim", "psn00b_tiles_256.tim"})
    tims.push_back(test::ReadBytes(kReal + name));
  Put("disc/GAME.BIN", InRawImage(Archive(tims)));
  struct Case {
    const char* what;
    std::vector<std::string> options;
    bool blocked;  // a folder stands where a file of the export goes
  } cases[] = {
      {"plain", {}, false},
      {"every CLUT, transparent", {"--all-cluts", "--transparent"}, false},
      {"indexed", {"--indexed"}, false},
      {"mirrored disc", {"--mirror-disc", "--all-cluts"}, false},
      {"failure half way", {}, true},
      {"indexed failure half way", {"--indexed"}, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, std::vector<uint8_t>> trees[2];
    CliRun runs[2];
    // The first run's folder is the source of the palette files copied into the second.
    const std::string first = dir_ + "w" + std::to_string(n) + "_1/";
    for (int k = 0; k < 2; ++k) {
      const std::string work = dir_ + "w" + std::to_string(n) + "_" + std::to_string(k + 1) + "/";
      // The random palette files of finds without CLUT as the first run made them.
      std::filesystem::create_directories(work);
      // The copy puts the first run's palette files in place before the second run, so the two
      // trees can match in those files too.
      if (k == 1 && std::filesystem::exists(first + "palettes"))
        std::filesystem::copy(first + "palettes", work + "palettes",
                              std::filesystem::copy_options::recursive);
      // A one-job probe export lists the files the folder would get; a folder with a child is made
      // at the name in the middle of the sorted list, so the real runs fail part way through.
      if (c.blocked) {
        // A file from the middle of the export as it goes without a blocker.
        std::vector<std::string> args = {"export-all",    "--jobs",          "1",          "--work",
                                         dir_ + "probe/", dir_ + "demo.bin", dir_ + "disc"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(Cli(args).status, 0);
        // Only the plain and indexed cases are blocked; the indexed one writes to indexed/ rather
        // than images/.
        const std::string folder = c.options.empty() ? "images/" : "indexed/";
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_ + "probe/" + folder))
          names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        ASSERT_GT(names.size(), 10u);
        std::filesystem::create_directories(work + folder + names[names.size() / 2] +
                                            "/in-the-way");
        // Removing the probe lets the next blocked case make a fresh one.
        std::filesystem::remove_all(dir_ + "probe/");
      }
      // The first run uses one job and the second three; everything after compares them.
      std::vector<std::string> args = {"export-all", "--jobs", k == 0 ? "1" : "3",
                                       "--work",     work,     dir_ + "demo.bin",
                                       dir_ + "disc"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      runs[k] = Cli(args);
      // Each run has its own work folder, so that path becomes "WORK/" before the outputs are
      // compared.
      runs[k].out = Replaced(runs[k].out, work, "WORK/");
      runs[k].err = Replaced(runs[k].err, work, "WORK/");
      trees[k] = FileBytesBelow(work);
    }
    // A blocked export must fail with 1 on both job counts, print the same lines and leave the
    // same files.
    EXPECT_EQ(runs[0].status, c.blocked ? 1 : 0) << runs[0].err;
    EXPECT_EQ(runs[1].status, runs[0].status);
    EXPECT_EQ(runs[1].out, runs[0].out);
    EXPECT_EQ(runs[1].err, runs[0].err);
    EXPECT_GT(trees[0].size(), c.blocked ? 2u : 10u);
    EXPECT_TRUE(trees[1] == trees[0]) << trees[1].size() << " files, not " << trees[0].size();
    ++n;
  }
}

TEST_F(ExportCli, ExtractBmpAndConvert) {
  std::string file = Put("TWO.BIN", TwoClutFind());
  std::string tim = dir_ + "out.tim";
  CliRun x = Cli({"extract", file + "@0", "-o", tim, "--work", work_});
  ASSERT_EQ(x.status, 0) << x.err;
  // Extract copies the find's bytes unchanged.
  EXPECT_EQ(test::ReadBytes(tim), TwoClutFind());

  // Without -o: the suggested name in the current folder.
  std::string here = std::filesystem::current_path();
  // Without -o the file goes to the current folder; it is restored before the ASSERT below, so a
  // failure does not leave the process in dir_.
  std::filesystem::current_path(dir_);
  CliRun named = Cli({"extract", file + "@0", "--work", work_});
  std::filesystem::current_path(here);
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.out, "TWO.BIN_1_G_4c.tim\n");
  EXPECT_TRUE(IsRegularFile(dir_ + "TWO.BIN_1_G_4c.tim"));

  // A find whose bytes run past the end of its file: nothing is written.
  std::vector<uint8_t> cut(10, 0);
  std::vector<uint8_t> two = TwoClutFind();
  cut.insert(cut.end(), two.begin(), two.end() - 1);
  std::string cutFile = Put("CUT.BIN", cut);
  CliRun past = Cli({"extract", cutFile + "@10", "-o", dir_ + "cut.tim", "--work", work_});
  EXPECT_EQ(past.status, 1);
  EXPECT_NE(past.err.find("past the end"), std::string::npos) << past.err;
  EXPECT_FALSE(IsRegularFile(dir_ + "cut.tim"));

  for (int k = 1; k <= 2; ++k) {
    // For each CLUT, bmp writes an editable BMP and a TIM under for_edit/, named edt plus the CLUT
    // number; converting the unedited BMP gives back the original bytes.
    CliRun bmp = Cli({"bmp", file + "@0", "--clut", std::to_string(k), "--work", work_});
    ASSERT_EQ(bmp.status, 0) << bmp.err;
    const std::string base = work_ + "for_edit/TWO.BIN_000001_G_4c_edt" + std::to_string(k);
    EXPECT_EQ(bmp.out, base + ".bmp\n" + base + ".tim\n");
    Result<Image> img = LoadBmp(base + ".bmp");
    ASSERT_TRUE(img.ok()) << img.message();
    EXPECT_EQ(img->width, 8u);
    CliRun conv = Cli({"convert", base + ".bmp"});
    ASSERT_EQ(conv.status, 0) << conv.err;
    EXPECT_EQ(conv.out, base + "_new.tim\n");
    EXPECT_EQ(test::ReadBytes(base + "_new.tim"), TwoClutFind());
  }

  // An edited BMP of the wrong size is refused and writes nothing.
  const std::string base = work_ + "for_edit/TWO.BIN_000001_G_4c_edt1";
  // Removing the earlier _new.tim lets the check below show the refused convert wrote nothing.
  std::filesystem::remove(base + "_new.tim");
  // 9 × 2 pixels where the find is 8 × 2, so convert must refuse and name the size it got.
  test::WriteBytes(base + ".bmp", EncodeBmp32(Image{9, 2, std::vector<uint32_t>(18)}));
  CliRun wrong = Cli({"convert", base + ".bmp"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_TRUE(wrong.out.empty());
  EXPECT_NE(wrong.err.find("9 x 2"), std::string::npos) << wrong.err;
  EXPECT_FALSE(IsRegularFile(base + "_new.tim"));
}

}  // namespace
}  // namespace zp
