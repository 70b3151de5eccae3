// zorbitp-cli texture-pack and locate on a raw disc image of known TIMs:
// the names written are the emulator's names, computed here from the TIM
// words with libxxhash itself; dump names made here lead back to the right
// find and CLUT row.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "core/file_io.h"
#include "io/png_check.h"
#include "support/chd_fixtures.h"
#include "support/cli_run.h"
#include "support/disc_builder.h"
#include "support/noise.h"
#include "support/text.h"
#include "support/tim_builder.h"

namespace zp {
namespace {

using test::Cli;
using test::CliRun;
using test::Lines;

using test::Cells;
using test::LeWords;
using test::NoiseBytes;
using test::NoiseWords;
using test::UpperHex;

std::vector<uint8_t> LeBytes(const std::vector<uint16_t>& words, size_t first, size_t count) {
  std::vector<uint8_t> b;
  for (size_t i = first; i < first + count; ++i) {
    b.push_back(uint8_t(words[i]));
    b.push_back(uint8_t(words[i] >> 8));
  }
  return b;
}
uint64_t H64(const std::vector<uint8_t>& b) {
  return XXH3_64bits(b.data(), b.size());
}

// A TIM of the disc: its spec with every word given, and its place.
struct DiscTim {
  test::TimSpec spec;
  uint64_t fileOffset;    // in TEX.BIN
  uint64_t position = 0;  // in the raw image
};

constexpr uint32_t kTexLba = 32;
constexpr uint32_t kTexSectors = 8;

class EmulatorCliTest : public ::testing::Test {
 protected:
  EmulatorCliTest() {
    // a: 4-bit, 16 x 16 pixels, three CLUT rows, colour 0 of row 1 is 0000;
    //    its image block crosses a sector end
    // b: 8-bit, two rows of 256; c: 16-bit 16 x 16; d: 24-bit;
    // e: 4-bit without CLUT; f: a palette kept as a 16 x 1 16-bit picture,
    //    whose words start in the next sector.
    auto clut = [](size_t n, uint32_t seed) { return NoiseWords(n, seed); };
    a_ = {{.mode = 8,
           .clutColours = 16,
           .clutCount = 3,
           .clut = clut(48, 1),
           .width = 4,
           .height = 16,
           .data = NoiseBytes(128, 2)},
          2048 - 100};
    a_.spec.clut[0] = 0;
    b_ = {{.mode = 9,
           .clutColours = 256,
           .clutCount = 2,
           .clut = clut(512, 3),
           .width = 8,
           .height = 16,
           .data = NoiseBytes(256, 4)},
          2 * 2048};
    c_ = {{.mode = 2, .width = 16, .height = 16, .data = NoiseBytes(512, 5)}, 3 * 2048};
    d_ = {{.mode = 3, .width = 24, .height = 8, .data = NoiseBytes(384, 6)}, 4 * 2048};
    e_ = {{.mode = 0, .width = 4, .height = 16, .data = NoiseBytes(128, 7)}, 5 * 2048};
    f_ = {{.mode = 2, .width = 16, .height = 1, .data = NoiseBytes(32, 8)}, 6 * 2048 + 2048 - 16};

    test::IsoBuilder iso(kTexLba + kTexSectors);
    iso.Volume(22, 2048);
    const std::string cnf = "BOOT = cdrom:\\SLUS_123.45;1\r\nTCB = 4\r\n";
    iso.Directory(22, 2048, 22, 2048,
                  {test::DirRecord("SLUS_123.45;1", 31, 100),
                   test::DirRecord("SYSTEM.CNF;1", 30, uint32_t(cnf.size())),
                   test::DirRecord("TEX.BIN;1", kTexLba, kTexSectors * 2048)});
    iso.Put(30, 0, std::vector<uint8_t>(cnf.begin(), cnf.end()));
    for (DiscTim* t : All()) {
      const uint64_t logical = kTexLba * 2048 + t->fileOffset;
      const std::vector<uint8_t> bytes = test::BuildTim(t->spec);
      std::copy(bytes.begin(), bytes.end(), iso.bytes.begin() + ptrdiff_t(logical));
      t->position = test::RawPosition(logical);
    }
    image_ = dir_ / "GAME.BIN";
    test::WriteBytes(image_, test::BuildRawImage(iso.bytes));
  }

  std::vector<DiscTim*> All() { return {&a_, &b_, &c_, &d_, &e_, &f_}; }
  std::string Work() const { return dir_ / "work"; }
  std::string At(const DiscTim& t) const { return image_ + "@0x" + UpperHex(t.position, 8); }

  static uint64_t Tex(const DiscTim& t) { return H64(t.spec.data); }
  // The hash of the first `n` words of CLUT row `row`.
  static uint64_t Pal(const DiscTim& t, size_t row, size_t n) {
    return H64(LeBytes(t.spec.clut, row * t.spec.clutColours, n));
  }
  static std::string VramWrite(const DiscTim& t) {
    XXH128_hash_t h = XXH3_128bits(t.spec.data.data(), t.spec.data.size());
    return "vram-write-" + UpperHex(h.high64, 16) + UpperHex(h.low64, 16);
  }
  // The name texture-pack gives a 4- or 8-bit TIM through CLUT row `row`.
  static std::string PackName(const DiscTim& t, size_t row) {
    const bool four = (t.spec.mode & 3) == 0;
    const size_t n = four ? 16 : 256;
    return std::string("texupload-") + (four ? "P4" : "P8") + "-" + UpperHex(Tex(t), 16) + "-" +
           UpperHex(Pal(t, row, n), 16) + "-" + std::to_string(t.spec.width) + "x" +
           std::to_string(t.spec.height) + "-0-0-" + std::to_string(t.spec.width * (four ? 4 : 2)) +
           "x" + std::to_string(t.spec.height) + "-P0-" + std::to_string(n - 1);
  }

  test::TempDir dir_;
  std::string image_;
  DiscTim a_, b_, c_, d_, e_, f_;
};

std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.insert(e.path().filename().string());
  return names;
}

TEST_F(EmulatorCliTest, TexturePackWritesTheEmulatorsNamesAndTracesThem) {
  const std::string out = dir_ / "pack";
  for (bool all : {false, true}) {
    std::vector<std::string> args = {"texture-pack", image_, "-o", out, "--work", Work()};
    if (all) args.push_back("--all-cluts");
    CliRun r = Cli(args);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    std::set<std::string> expected = {VramWrite(c_) + ".png", VramWrite(f_) + ".png", "pack.tsv"};
    for (size_t row = 0; row < (all ? 3u : 1u); ++row) expected.insert(PackName(a_, row) + ".png");
    for (size_t row = 0; row < (all ? 2u : 1u); ++row) expected.insert(PackName(b_, row) + ".png");
    const std::string folder = out + "/SLUS-12345/replacements";
    // The second run keeps the first run's files and adds the other rows.
    EXPECT_EQ(FilesIn(folder), expected);
    EXPECT_NE(r.out.find(std::to_string(expected.size() - 1) + " files written to " + folder +
                         "/, listed in pack.tsv; 2 finds skipped"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("skipped " + At(d_)), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("skipped " + At(e_)), std::string::npos) << r.out;

    // pack.tsv: a header, then a row per picture with its find and CLUT.
    std::vector<std::string> rows = Lines(test::ReadText(folder + "/pack.tsv"));
    ASSERT_EQ(rows.size(), expected.size()) << test::ReadText(folder + "/pack.tsv");
    bool seen = false;
    for (const std::string& row : rows) {
      std::vector<std::string> c = Cells(row);
      ASSERT_EQ(c.size(), 7u) << row;
      if (c[0] != PackName(a_, 0) + ".png") continue;
      seen = true;
      EXPECT_EQ(c[1], image_);
      EXPECT_EQ(c[2], "0x" + UpperHex(a_.position, 8));
      EXPECT_EQ(c[4], "\\TEX.BIN");
      EXPECT_EQ(c[5], std::to_string(a_.fileOffset));
      EXPECT_EQ(c[6], "1");
    }
    EXPECT_TRUE(seen);
  }

  // The 4-bit picture through row 0: colour word 0000 transparent, every
  // other colour widened as the emulator's dumps widen it, alpha 255.
  const std::string folder = out + "/SLUS-12345/replacements/";
  pngcheck::Decoded p = pngcheck::Decode(test::ReadBytes(folder + PackName(a_, 0) + ".png"));
  ASSERT_TRUE(p.ok) << p.error;
  ASSERT_EQ(p.width, 16u);
  ASSERT_EQ(p.height, 16u);
  ASSERT_EQ(p.samples.size(), 16u * 16 * 4);
  auto widen = [](uint16_t c) { return uint16_t((c * 527 + 23) >> 6); };
  size_t transparent = 0;
  for (size_t i = 0; i < 256; ++i) {
    const uint8_t index = (a_.spec.data[i / 2] >> (4 * (i % 2))) & 15;
    const uint16_t word = a_.spec.clut[index];
    const uint16_t* s = &p.samples[4 * i];
    if (word == 0) {
      ++transparent;
      EXPECT_EQ(s[0] + s[1] + s[2] + s[3], 0) << i;
      continue;
    }
    EXPECT_EQ(s[0], widen(word & 31)) << i;
    EXPECT_EQ(s[1], widen((word >> 5) & 31)) << i;
    EXPECT_EQ(s[2], widen((word >> 10) & 31)) << i;
    EXPECT_EQ(s[3], 255) << i;
  }
  EXPECT_GT(transparent, 0u);
  // The 16-bit picture: every pixel opaque, bit 15 or not.
  pngcheck::Decoded v = pngcheck::Decode(test::ReadBytes(folder + VramWrite(c_) + ".png"));
  ASSERT_TRUE(v.ok);
  ASSERT_EQ(v.samples.size(), 16u * 16 * 4);
  const std::vector<uint16_t> cw = LeWords(c_.spec.data);
  for (size_t i = 0; i < cw.size(); ++i) {
    EXPECT_EQ(v.samples[4 * i], widen(cw[i] & 31));
    EXPECT_EQ(v.samples[4 * i + 2], widen((cw[i] >> 10) & 31));
    EXPECT_EQ(v.samples[4 * i + 3], 255);
  }
}

TEST_F(EmulatorCliTest, TexturePackNeedsASerialWhereNoDiscGivesOne) {
  const std::string loose = dir_ / "LOOSE.TIM";
  test::WriteBytes(loose, test::BuildTim(c_.spec));
  const std::string out = dir_ / "pack";
  CliRun r = Cli({"texture-pack", loose, "-o", out, "--work", Work()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("--serial"), std::string::npos) << r.err;
  EXPECT_FALSE(test::Exists(out));

  for (const char* bad : {"..", "a/b", ""}) {
    r = Cli({"texture-pack", loose, "-o", out, "--serial", bad, "--work", Work()});
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_FALSE(test::Exists(out)) << bad;
  }
  // A serial folder that leads elsewhere is not written through.
  std::filesystem::create_directories(out);
  std::filesystem::create_directories(dir_ / "elsewhere");
  std::filesystem::create_directory_symlink(dir_ / "elsewhere", out + "/LINKED");
  r = Cli({"texture-pack", loose, "-o", out, "--serial", "LINKED", "--work", Work()});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "elsewhere"));

  r = Cli({"texture-pack", loose, "-o", out, "--serial", "MYGAME", "--work", Work()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FilesIn(out + "/MYGAME/replacements"),
            (std::set<std::string>{VramWrite(c_) + ".png", "pack.tsv"}));
  EXPECT_NE(r.out.find("1 file written"), std::string::npos) << r.out;
}

// The finds' columns of a locate line after the dump and its kind: the
// container, offset, Name (not compared), disc file, offset in it, CLUT.
struct Expected {
  const DiscTim* find;
  std::string clut;
};

TEST_F(EmulatorCliTest, LocateLeadsEachDumpNameToItsFindAndClutRow) {
  const std::string dumps = dir_ / "dumps";
  std::filesystem::create_directories(dumps + "/sub");
  const std::string tail16 = "-4x16-0-0-16x16-";
  // The picture row's first word lies 20 bytes into f, past the sector end.
  const uint64_t fLogical = kTexLba * 2048 + f_.fileOffset + 20;
  const std::string fRow = image_ + "@0x" + UpperHex(test::RawPosition(fLogical), 8);
  struct Case {
    std::string name;
    std::string kind;
    std::vector<Expected> matches;  // empty: not found
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"texupload-P4-" + UpperHex(Tex(a_), 16) + "-" + UpperHex(Pal(a_, 1, 16), 16) + tail16 +
           "P0-15",
       "texupload-P4",
       {{&a_, "2"}}},
      // Reduced range: 9 - 2 + 1 words from entry 0.
      {"texupload-P4-" + UpperHex(Tex(a_), 16) + "-" + UpperHex(Pal(a_, 2, 8), 16) +
           "-4x16-3-5-8x8-P2-9",
       "texupload-P4",
       {{&a_, "3"}}},
      {"texupload-STP4-" + UpperHex(Tex(a_), 16) + "-" + UpperHex(Pal(a_, 1, 16), 16) + tail16 +
           "P0-15",
       "texupload-STP4",
       {{&a_, "2"}}},
      {"texupload-P8-" + UpperHex(Tex(b_), 16) + "-" + UpperHex(Pal(b_, 1, 256), 16) +
           "-8x16-0-0-16x16-P0-255",
       "texupload-P8",
       {{&b_, "2"}}},
      // A texture without CLUT, drawn through another find's row.
      {"texupload-P4-" + UpperHex(Tex(e_), 16) + "-" + UpperHex(Pal(a_, 0, 16), 16) + tail16 +
           "P0-15",
       "texupload-P4",
       {{&e_, At(a_) + ":1"}}},
      // ... and through a palette kept as a 16-bit picture.
      {"texupload-P4-" + UpperHex(Tex(e_), 16) + "-" + UpperHex(H64(f_.spec.data), 16) + tail16 +
           "P0-15",
       "texupload-P4",
       {{&e_, fRow}}},
      {"texupload-P4-" + UpperHex(Tex(a_), 16) + "-0123456789ABCDEF" + tail16 + "P0-15",
       "texupload-P4",
       {{&a_, "palette not found"}}},
      {VramWrite(c_), "vram-write", {{&c_, ""}}},
      {VramWrite(d_), "vram-write", {{&d_, ""}}},
      {"texupload-C16-" + UpperHex(Tex(c_), 16) + "-16x16-0-0-16x16", "texupload-C16", {{&c_, ""}}},
      {"texupload-STC16-" + UpperHex(Tex(c_), 16) + "-16x16-0-0-16x16",
       "texupload-STC16",
       {{&c_, ""}}},
      {"texupload-P4-" + UpperHex(Tex(a_) ^ 1, 16) + "-" + UpperHex(Pal(a_, 1, 16), 16) + tail16 +
           "P0-15",
       "texupload-P4",
       {},
       "not found: the hash matches no find"},
      {"vram-write-" + UpperHex(1, 16) + UpperHex(2, 16),
       "vram-write",
       {},
       "not found: the hash matches no find"},
      {"texupload-P4-ZZ-" + UpperHex(1, 16) + tail16 + "P0-15",
       "-",
       {},
       "not found: name not understood"},
      {"texupload-P4-" + UpperHex(Tex(a_), 16) + "-" + UpperHex(1, 16) + tail16 + "P0-16",
       "-",
       {},
       "not found: name not understood"},
      {"vram-write-" + UpperHex(1, 16), "-", {}, "not found: name not understood"},
      {"texpage-P4-" + UpperHex(1, 16) + "-" + UpperHex(1, 16) + "-64x256-0-0-256x256-P0-15",
       "texpage-P4",
       {},
       "not found: a texture page"},
  };
  for (size_t k = 0; k < cases.size(); ++k)
    test::WriteBytes(dumps + (k % 2 ? "/sub/" : "/") + cases[k].name + ".png", {});
  test::WriteBytes(dumps + "/notes.txt", {});  // not a picture: not read

  CliRun r = Cli({"locate", dumps, "--in", image_, "--work", Work()});
  EXPECT_EQ(r.status, 1) << r.err;  // some understood names match nothing
  std::map<std::string, std::vector<std::string>> byName;
  for (const std::string& line : Lines(r.out)) {
    std::vector<std::string> c = Cells(line);
    byName[std::filesystem::path(c[0]).stem().string()] = c;
  }
  ASSERT_EQ(byName.size(), cases.size()) << r.out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string>& cells = byName[c.name];
    ASSERT_GE(cells.size(), 3u);
    EXPECT_EQ(cells[1], c.kind);
    if (c.matches.empty()) {
      ASSERT_EQ(cells.size(), 3u);
      EXPECT_EQ(cells[2].rfind(c.reason, 0), 0u) << cells[2];
      continue;
    }
    ASSERT_EQ(cells.size(), 2 + 6 * c.matches.size());
    for (size_t m = 0; m < c.matches.size(); ++m) {
      const DiscTim& t = *c.matches[m].find;
      const std::string* g = &cells[2 + 6 * m];
      EXPECT_EQ(g[0], image_);
      EXPECT_EQ(g[1], "0x" + UpperHex(t.position, 8));
      EXPECT_EQ(g[3], "\\TEX.BIN");
      EXPECT_EQ(g[4], std::to_string(t.fileOffset));
      EXPECT_EQ(g[5], c.matches[m].clut);
    }
  }

  // Only names that were found: success. A dump that is not there: failure.
  const std::string found = dir_ / "found";
  std::filesystem::create_directories(found);
  test::WriteBytes(found + "/" + VramWrite(c_) + ".png", {});
  test::WriteBytes(found + "/readme", {});  // a file named directly is read by its name
  r = Cli({"locate", found + "/" + VramWrite(c_) + ".png", "--in", image_, "--work", Work()});
  EXPECT_EQ(r.status, 0) << r.err;
  r = Cli({"locate", found + "/missing.png", "--in", image_, "--work", Work()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("missing.png"), std::string::npos);
  // --json: one object per dump.
  r = Cli({"locate", "--json", found, "--in", image_, "--work", Work()});
  ASSERT_EQ(Lines(r.out).size(), 1u) << r.out;
  EXPECT_EQ(Lines(r.out)[0].rfind("{\"dump\":\"" + found + "/" + VramWrite(c_) + ".png\"", 0), 0u)
      << r.out;
  EXPECT_NE(r.out.find("\"found\":true"), std::string::npos);
  EXPECT_NE(r.out.find("\"disc_file\":\"\\\\TEX.BIN\""), std::string::npos) << r.out;

  for (const std::vector<std::string>& usage :
       {std::vector<std::string>{"locate", found}, {"locate", "--in", image_}}) {
    EXPECT_EQ(Cli(usage).status, 2);
  }
}

TEST_F(EmulatorCliTest, LocateAnswersAFolderOfTenThousandDumps) {
  const std::string dumps = dir_ / "many";
  std::filesystem::create_directories(dumps);
  const std::string real = "texupload-P4-" + UpperHex(Tex(a_), 16) + "-" +
                           UpperHex(Pal(a_, 0, 16), 16) + "-4x16-0-0-16x16-P0-15";
  test::WriteBytes(dumps + "/" + real + ".png", {});
  for (uint64_t k = 1; k < 10000; ++k)
    test::WriteBytes(dumps + "/texupload-P8-" + UpperHex(k * 0x9E3779B97F4A7C15ull, 16) + "-" +
                         UpperHex(k, 16) + "-8x16-0-0-16x16-P0-255.png",
                     {});
  CliRun r = Cli({"locate", dumps, "--in", image_, "--work", Work()});
  EXPECT_EQ(r.status, 1);
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 10000u);
  size_t located = 0;
  for (const std::string& line : lines) {
    if (line.find("not found: the hash matches no find") != std::string::npos) continue;
    ++located;
    EXPECT_NE(line.find(real), std::string::npos) << line;
    EXPECT_EQ(Cells(line).back(), "1") << line;
  }
  EXPECT_EQ(located, 1u);
}

// A CHD image of the disc answers as its BIN: the pack's serial is read from
// the CHD's own file system, its pictures are the same bytes and pack.tsv
// traces them to the same places; locate gives the same lines.
TEST_F(EmulatorCliTest, ChdImageAnswersAsItsBin) {
  if (!test::ChdmanAvailable()) GTEST_SKIP() << "chdman (Debian mame-tools) is not installed";
  // The disc with 260 empty sectors more: chdman 0.251 cannot open again
  // what it makes of the bare 40 sectors.
  const std::string bin = dir_ / "DISC.BIN";
  std::vector<uint8_t> bytes = test::ReadBytes(image_);
  bytes.resize(bytes.size() + 260 * 2352, 0);
  test::WriteBytes(bin, bytes);
  std::ofstream(dir_ / "DISC.cue") << "FILE \"DISC.BIN\" BINARY\n  TRACK 01 MODE2/2352\n"
                                      "    INDEX 01 00:00:00\n";
  const std::string chd = dir_ / "DISC.chd";
  ASSERT_TRUE(test::Chdman("createcd -i '" + (dir_ / "DISC.cue") + "' -o '" + chd + "' -f"));
  ASSERT_TRUE(test::Chdman("verify -i '" + chd + "'"));
  auto renamed = [](std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
      text.replace(at, from.size(), to);
    return text;
  };

  std::map<std::string, std::string> packs[2];
  const std::string sources[2] = {bin, chd};
  for (int k = 0; k < 2; ++k) {
    const std::string out = dir_ / ("pack" + std::to_string(k));
    CliRun r = Cli({"texture-pack", sources[k], "-o", out, "--all-cluts", "--work",
                    Work() + std::to_string(k)});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    const std::string folder = out + "/SLUS-12345/replacements/";
    for (const std::string& name : FilesIn(folder)) {
      const std::vector<uint8_t> bytes = test::ReadBytes(folder + name);
      packs[k][name] = renamed(std::string(bytes.begin(), bytes.end()), sources[k], "IMAGE");
    }
  }
  EXPECT_EQ(packs[0].size(), 8u);  // seven pictures, pack.tsv
  EXPECT_EQ(packs[1], packs[0]);

  const std::string dumps = dir_ / "dumps";
  std::filesystem::create_directories(dumps);
  const std::string tail16 = "-4x16-0-0-16x16-P0-15";
  for (const std::string& name :
       {"texupload-P4-" + UpperHex(Tex(a_), 16) + "-" + UpperHex(Pal(a_, 1, 16), 16) + tail16,
        "texupload-P4-" + UpperHex(Tex(e_), 16) + "-" + UpperHex(Pal(a_, 0, 16), 16) + tail16,
        "texupload-P4-" + UpperHex(Tex(e_), 16) + "-" + UpperHex(H64(f_.spec.data), 16) + tail16,
        VramWrite(c_), VramWrite(d_)})
    test::WriteBytes(dumps + "/" + name + ".png", {});
  std::string lines[2];
  for (int k = 0; k < 2; ++k) {
    CliRun r = Cli({"locate", dumps, "--in", sources[k], "--work", Work() + std::to_string(k)});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    lines[k] = renamed(r.out, sources[k], "IMAGE");
  }
  EXPECT_EQ(Lines(lines[0]).size(), 5u);
  EXPECT_NE(lines[0].find("\\TEX.BIN"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], lines[0]);
  // The same files on the disc.
  CliRun binFiles = Cli({"ls", bin});
  CliRun chdFiles = Cli({"ls", chd});
  EXPECT_EQ(chdFiles.status, 0) << chdFiles.err;
  EXPECT_EQ(chdFiles.out, binFiles.out);
  EXPECT_NE(binFiles.out.find("\\TEX.BIN"), std::string::npos) << binFiles.out;
}

}  // namespace
}  // namespace zp
