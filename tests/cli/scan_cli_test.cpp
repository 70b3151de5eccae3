// zorbitp-cli scan and demo, in-process and as the real program.
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "cli/commands.h"
#include "cli/demo_container.h"
#include "core/container.h"
#include "core/ecc.h"
#include "core/tim.h"
#include "support/cli_run.h"
#include "support/tim_builder.h"

namespace zp {
namespace {

using test::Cli;
using test::CliRun;
using test::Lines;

// Puts `lead` zero bytes before the default TIM of seed 1, so the offset column of its row equals
// lead: SmallestTimAt(5) gives offset 5.
std::vector<uint8_t> SmallestTimAt(size_t lead) {
  std::vector<uint8_t> bytes(lead, 0);
  std::vector<uint8_t> tim = test::BuildTim(test::TimSpec{.seed = 1});
  bytes.insert(bytes.end(), tim.begin(), tim.end());
  return bytes;
}

class ScanCliTest : public ::testing::Test {
 protected:
  std::string Work() const { return dir_ / "work"; }
  // Parent folders are made first, so nested names such as "tree/sub/c.bin" can be written in one
  // call.
  std::string File(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = dir_ / name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    test::WriteBytes(path, bytes);
    return path;
  }
  test::TempDir dir_;
};

// A row is tab-separated: name, size, resolution, offset, source path; the counts of good and bad
// finds go only to standard error.
TEST_F(ScanCliTest, RowsOnStandardOutputCountsOnStandardError) {
  std::string path = File("one.bin", SmallestTimAt(5));
  CliRun r = Cli({"scan", "--work", Work(), path});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "000001_G_16nc\t000016\t1x1\t5\t" + path + "\n");
  EXPECT_EQ(r.err, "1 (G)/0 (B)\n");
  // The second run is answered from the results file, with the same rows.
  CliRun again = Cli({"scan", "--work", Work(), path});
  EXPECT_EQ(again.out, r.out);
  EXPECT_TRUE(test::Exists(Work() + "/results/one.bin.fsr"));
}

// Mode 9 with an image block 12 bytes longer than expected makes the find bad and gives the check
// text "28, expected 16 (+12)"; --no-cache keeps the results folder from being made.
TEST_F(ScanCliTest, JsonRows) {
  test::TimSpec bad{.seed = 1};
  bad.mode = 9;
  bad.clutColours = 256;
  bad.clutCount = 1;
  bad.width = 2;
  bad.imageLengthDelta = 12;
  std::string path = File("quo\"te.bin", test::BuildTim(bad));
  CliRun r = Cli({"scan", "--json", "--no-cache", "--work", Work(), path});
  EXPECT_EQ(r.status, 0);
  // The quote in the file name must come out escaped as \" inside the JSON source string.
  std::string source = dir_.path() + "quo\\\"te.bin";
  EXPECT_EQ(r.out,
            "{\"name\":\"000001_B_8c\",\"size\":\"000224\",\"resolution\":\"4x1\",\"offset\":0,"
            "\"source\":\"" +
                source +
                "\",\"list\":\"bad\",\"kind\":8,"
                "\"check\":\"image block length 28, expected 16 (+12)\","
                "\"disc_file\":null,\"file_offset\":null,\"runs_past_end\":false}\n");
  EXPECT_EQ(r.err, "0 (G)/1 (B)\n");
  EXPECT_FALSE(test::Exists(Work() + "/results"));
}

// Three real TIMs laid end to end: the strict scan finds one bad one by its block length, while
// --lenient also takes finds whose flag word has bits above the mode set, listing all three as bad
// with that reason.
TEST_F(ScanCliTest, LenientScanListsDirtyFlagWordsAsBadAndSaysWhy) {
  std::vector<uint8_t> bytes = test::ReadRealTim("n00brom_font.tim");
  std::vector<uint8_t> tiles = test::ReadRealTim("psn00b_tiles_256.tim");
  std::vector<uint8_t> gte = test::ReadRealTim("psn00b_gte_texture.tim");
  bytes.insert(bytes.end(), tiles.begin(), tiles.end());
  bytes.insert(bytes.end(), gte.begin(), gte.end());
  std::string path = File("dirty.bin", bytes);
  CliRun strict = Cli({"scan", "--json", "--work", Work(), path});
  EXPECT_EQ(strict.status, 0) << strict.err;
  EXPECT_EQ(strict.err, "0 (G)/1 (B)\n");
  EXPECT_NE(strict.out.find("\"check\":\"image block length 268, expected 16396 (-16128)\""),
            std::string::npos)
      << strict.out;

  // The first pass scans, and the second is answered from results-lenient/, which is kept apart
  // from results/ so that the strict rows checked below are not replaced.
  for (int pass = 0; pass < 2; ++pass) {  // scanned, then from results-lenient/
    CliRun r = Cli({"scan", "--json", "--lenient", "--work", Work(), path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "0 (G)/3 (B)\n");
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_NE(lines[0].find("\"name\":\"000001_B_4c\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("\"check\":\"flag word 0x0048FE98: bits above the mode are set "
                            "(lenient find)\""),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("\"name\":\"000002_B_8c\""), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("flag word 0x0028F609"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("\"name\":\"000003_B_8c\""), std::string::npos) << lines[2];
  }
  EXPECT_TRUE(test::Exists(Work() + "/results-lenient/dirty.bin.fsr"));
  // The strict scan is still answered with its own rows.
  EXPECT_EQ(Cli({"scan", "--json", "--work", Work(), path}).out, strict.out);
}

// Operands keep their order, a folder's files come before its subfolder's, and row numbers run on
// across files; offsets 4, 3, 2 and 1 tell which file each row came from.
TEST_F(ScanCliTest, FoldersExpandBreadthFirstAndRowsNumberAcrossFiles) {
  File("tree/sub/c.bin", SmallestTimAt(1));
  File("tree/b.bin", SmallestTimAt(2));
  File("tree/A.bin", SmallestTimAt(3));
  std::string loose = File("loose.bin", SmallestTimAt(4));
  CliRun r = Cli({"scan", "--no-cache", "--work", Work(), loose, dir_ / "tree"});
  EXPECT_EQ(r.status, 0);
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "000001_G_16nc\t000016\t1x1\t4\t" + loose);
  EXPECT_EQ(lines[1], "000002_G_16nc\t000016\t1x1\t3\t" + dir_ / "tree/A.bin");
  EXPECT_EQ(lines[2], "000003_G_16nc\t000016\t1x1\t2\t" + dir_ / "tree/b.bin");
  EXPECT_EQ(lines[3], "000004_G_16nc\t000016\t1x1\t1\t" + dir_ / "tree/sub/c.bin");
}

// The extracted file is named after the container and the row, and holds exactly the TIM's bytes
// without the leading zeros.
TEST_F(ScanCliTest, ExtractWritesTheFindsIntoTheWorkFolder) {
  std::string path = File("game.bin", SmallestTimAt(7));
  CliRun r = Cli({"scan", "--extract", "--work", Work(), path});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(test::ReadBytes(Work() + "/extracted/game.bin_000001_G_16nc.tim"),
            test::BuildTim(test::TimSpec{.seed = 1}));
}

// A dangling link and a FIFO are each named on standard error in argument order; the good file
// between them is still scanned, and the status is 1.
TEST_F(ScanCliTest, UnreadableFilesAreNamedAndMakeTheStatusOne) {
  std::string good = File("good.bin", SmallestTimAt(0));
  std::string dangling = dir_ / "dangling.bin";
  std::filesystem::create_symlink(dir_ / "nowhere", dangling);
  std::string fifo = dir_ / "pipe.bin";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  CliRun r = Cli({"scan", "--work", Work(), dangling, good, fifo});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Lines(r.out).size(), 1u);
  std::vector<std::string> err = Lines(r.err);
  ASSERT_EQ(err.size(), 3u);
  EXPECT_NE(err[0].find(dangling), std::string::npos);
  EXPECT_NE(err[1].find(fifo), std::string::npos);
  EXPECT_EQ(err[2], "1 (G)/0 (B)");
}

// An empty file, alone or inside a folder, is scanned as having no finds and leaves the status 0,
// and export-all takes it the same way.
TEST_F(ScanCliTest, AnEmptyFileIsAFileWithoutFinds) {
  std::string empty = File("tree/empty.bin", {});
  File("tree/sub/one.bin", SmallestTimAt(2));
  const struct {
    std::vector<std::string> paths;
    const char* counts;
  } cases[] = {
      {{empty}, "0 (G)/0 (B)\n"},
      {{dir_ / "tree"}, "1 (G)/0 (B)\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"scan", "--work", Work()};
    args.insert(args.end(), c.paths.begin(), c.paths.end());
    CliRun r = Cli(args);
    EXPECT_EQ(r.status, 0) << c.paths[0] << "\n" << r.err;
    EXPECT_EQ(r.err, c.counts);
  }
  EXPECT_EQ(Cli({"export-all", "--work", Work(), empty}).status, 0);
}

// Every usage error exits with 2, prints nothing on standard output and shows the usage text; an
// empty --work= value and a scan without operands both count.
TEST_F(ScanCliTest, UsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {"scan"},           {"scan", "--work"}, {"scan", "--work=", "x"}, {"scan", "--bogus", "x"},
      {"scan", "--json"}, {"demo"},           {"demo", "a", "b"},
  };
  for (const auto& args : cases) {
    CliRun r = Cli(args);
    EXPECT_EQ(r.status, 2) << args.size() << " " << args.back();
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find("Usage"), std::string::npos);
  }
  // "--" ends the options: a file may start with a dash.
  std::string dashed = File("-dash.bin", SmallestTimAt(0));
  EXPECT_EQ(Cli({"scan", "--no-cache", "--work", Work(), "--", dashed}).status, 0);
}

// Every sector of the demo image must be a mode 2 sector with a valid form 1 ECC and the same
// subheader, and the header addresses must count up from 00:02:00.
TEST_F(ScanCliTest, DemoIsAValidRawImageWithEveryKindDrawn) {
  std::string path = dir_ / "DEMO.BIN";
  CliRun made = Cli({"demo", path});
  ASSERT_EQ(made.status, 0) << made.err;
  std::vector<uint8_t> image = test::ReadBytes(path);
  ASSERT_EQ(image.size() % sector::kSize, 0u);
  ASSERT_TRUE(IsRawSectorImage(image.data(), image.size()));
  for (size_t n = 0; n < image.size() / sector::kSize; ++n) {
    const uint8_t* s = image.data() + n * sector::kSize;
    ASSERT_TRUE(ecc::Form1SectorValid(s)) << "sector " << n;
    EXPECT_EQ(s[sector::kModeOffset], sector::kMode2);
    EXPECT_EQ((std::vector<uint8_t>(s + sector::kSubheaderOffset, s + sector::kPayloadOffset)),
              (std::vector<uint8_t>{0, 0, 8, 0, 0, 0, 8, 0}));
  }
  // 00:02:00 for the first sector, 00:02:01 for the second (BCD).
  EXPECT_EQ((std::vector<uint8_t>(image.begin() + sector::kHeaderOffset,
                                  image.begin() + sector::kModeOffset)),
            (std::vector<uint8_t>{0x00, 0x02, 0x00}));
  EXPECT_EQ(image[sector::kSize + 14], 0x01);

  // BuildDemoContainer gives the very bytes the demo command wrote together with what each TIM is,
  // so row k of the scan can be checked against tims[k].
  cli::DemoContainer demo = cli::BuildDemoContainer();
  EXPECT_EQ(demo.image, image);
  CliRun scan = Cli({"scan", "--json", "--no-cache", "--work", Work(), path});
  ASSERT_EQ(scan.status, 0);
  std::vector<std::string> rows = Lines(scan.out);
  ASSERT_EQ(rows.size(), demo.tims.size());
  std::set<uint8_t> modes;
  bool crossing = false, badFound = false, oddWidth = false, severalCluts = false;
  for (size_t k = 0; k < demo.tims.size(); ++k) {
    const cli::DemoTim& t = demo.tims[k];
    modes.insert(t.mode);
    EXPECT_NE(rows[k].find("\"offset\":" + std::to_string(t.offset) + ","), std::string::npos)
        << rows[k];
    EXPECT_NE(rows[k].find(t.good ? "\"list\":\"good\"" : "\"list\":\"bad\""), std::string::npos);
    EXPECT_NE(rows[k].find("\"kind\":" + std::to_string(KindOfMode(t.mode)) + ","),
              std::string::npos);
    EXPECT_NE(rows[k].find(t.good ? "\"check\":\"OK\"," : "\"check\":\"image block length "),
              std::string::npos)
        << rows[k];
    // True when the end reached in the image lies more than entrySize past the offset, so at least
    // one TIM spans more image bytes than its own size.
    crossing |= StreamEnd(true, t.offset, t.entrySize) - t.offset > t.entrySize;
    badFound |= !t.good;
    oddWidth |= t.mode == 3 && rows[k].find("\"resolution\":\"33x") != std::string::npos;
    // 0x4A0 is 1184 bytes: an 8-byte header, a 12-byte CLUT block header with 4 × 16 colours × 2
    // bytes = 128, and a 12-byte image block header with 64 × 32 pixels at two per byte = 1024.
    severalCluts |= t.mode == 8 && rows[k].find("\"size\":\"0004A0\"") != std::string::npos;
  }
  // The demo must draw each of these ten modes at least once.
  EXPECT_EQ(modes, (std::set<uint8_t>{0, 1, 2, 3, 4, 8, 9, 10, 11, 12}));
  EXPECT_TRUE(crossing);
  EXPECT_TRUE(badFound);
  EXPECT_TRUE(oddWidth);
  EXPECT_TRUE(severalCluts);  // 4 CLUTs of 16 colours, 64 x 32 pixels
}

// Runs the built program through the shell, with standard output and standard error sent to
// separate files, so both streams are checked as a user would see them.
TEST_F(ScanCliTest, TheProgramKeepsRowsAndMessagesApart) {
  std::string demo = dir_ / "DEMO.BIN";
  std::string cli = ZP_CLI_PATH;
  std::string outFile = dir_ / "out.txt", errFile = dir_ / "err.txt";
  ASSERT_EQ(std::system((cli + " demo '" + demo + "' >/dev/null").c_str()), 0);
  int status = std::system((cli + " scan --work '" + Work() + "' '" + demo + "' '" +
                            (dir_ / "missing.bin") + "' >'" + outFile + "' 2>'" + errFile + "'")
                               .c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::vector<std::string> out = Lines(test::ReadText(outFile));
  std::vector<std::string> err = Lines(test::ReadText(errFile));
  // The 11 rows are the 10 good and 1 bad finds named in the counts line; the missing file adds
  // only a message and makes the status 1.
  EXPECT_EQ(out.size(), 11u);
  for (const std::string& line : out) EXPECT_NE(line.find(demo), std::string::npos);
  ASSERT_EQ(err.size(), 2u);  // no progress bar: standard error is no terminal
  EXPECT_NE(err[0].find("missing.bin"), std::string::npos);
  EXPECT_EQ(err[1], "10 (G)/1 (B)");
}

}  // namespace
}  // namespace zp
