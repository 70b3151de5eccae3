// A CHD image made by chdman opens wherever its BIN does: a scan lists the
// same rows, a find gives the same picture, and a change asks for a patch.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "support/chd_fixtures.h"
#include "support/cli_run.h"
#include "support/sector_reference.h"
#include "support/tim_builder.h"

namespace zp {
namespace {

using test::Cli;
using test::CliRun;

// The offset column (the fourth) of a scan row.
std::string OffsetOf(const std::string& row) {
  size_t at = 0;
  for (int field = 0; field < 3; ++field) at = row.find('\t', at) + 1;
  return row.substr(at, row.find('\t', at) - at);
}

// Replaces every `from` in `text` with `to`.
std::string Renamed(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// The data track's sectors: Mode 2 Form 1, Mode 1, or the two in turn.
class ChdCliTest : public ::testing::TestWithParam<const char*> {
 protected:
  // Each instance rebuilds the disc from its parameter, so all three sector layouts go through the
  // same chdman round trip before any test body runs.
  void SetUp() override {
    // Without chdman no CHD can be made, so every test of the suite is skipped rather than failed.
    if (!test::ChdmanAvailable()) GTEST_SKIP() << "chdman (Debian mame-tools) is not installed";
    // A data track with TIMs (one across a sector boundary), then a silent
    // audio track: chdman's own BIN of the image is the reference.
    const std::string modes = GetParam();
    // The data track has 300 sectors, the same count the patch test walks sector by sector.
    test::Bytes bin;
    if (modes == "2") {
      bin = test::MakeRawImage(300, 21);
      // Seeds count up from 1, so each of the three TIMs gets its own contents and a mix-up
      // between finds would show.
      uint32_t seed = 1;
      for (uint64_t at : kPlaces) {
        test::TimSpec spec{.mode = 9,
                           .clutColours = 256,
                           .clutCount = 1,
                           .width = 20,
                           .height = 30,
                           .seed = seed++};
        // MixedStreamPosition turns a stream offset into a byte offset in the raw image for this
        // layout. The TIM at 10 * 2048 + 2000 has only 48 bytes left in sector 10, so it runs on
        // into sector 11.
        test::PlaceInRaw(bin, test::MixedStreamPosition(modes, at), test::BuildTim(spec));
      }
    } else {
      // The fixed seed 21 gives the same filler bytes on every run. Each byte keeps the low 8 bits
      // of a generator output.
      std::mt19937 rng(21);
      test::Bytes stream(300 * 2048);
      for (uint8_t& b : stream) b = static_cast<uint8_t>(rng());
      uint32_t seed = 1;
      for (uint64_t at : kPlaces) {
        test::TimSpec spec{.mode = 9,
                           .clutColours = 256,
                           .clutCount = 1,
                           .width = 20,
                           .height = 30,
                           .seed = seed++};
        const test::Bytes tim = test::BuildTim(spec);
        // The TIMs overwrite the random filler at their stream offsets. The cast to long is for
        // the iterator arithmetic.
        std::copy(tim.begin(), tim.end(), stream.begin() + static_cast<long>(at));
      }
      // The 2048-byte stream is wrapped into raw sectors of Mode 1, or of Mode 1 and Mode 2 Form 1
      // in turn for "12".
      bin = test::BuildMixedRawImage(stream, modes);
    }
    // Forty 2352-byte sectors of 0x22 form the audio track. The cue sheet starts it at 00:04:00,
    // which is 4 s × 75 frames = 300 sectors, right after the data track.
    bin.insert(bin.end(), 40 * 2352, 0x22);
    test::WriteBytes(dir_ / "disc.bin", bin);
    // "2" gets a MODE2/2352 track; "1" and "12" both get MODE1/2352.
    std::ofstream(dir_ / "disc.cue")
        << "FILE \"disc.bin\" BINARY\n  TRACK 01 " << (modes == "2" ? "MODE2/2352" : "MODE1/2352")
        << "\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
           "    INDEX 01 00:04:00\n";
    chd_ = dir_ / "disc.chd";
    ASSERT_TRUE(test::Chdman("createcd -i '" + (dir_ / "disc.cue") + "' -o '" + chd_ + "' -f"));
    // The CHD's own checksums are checked before any test relies on it.
    ASSERT_TRUE(test::Chdman("verify -i '" + chd_ + "'"));
    bin_ = dir_ / "x.bin";
    // The BIN written here, not disc.bin, is the one every test compares against.
    ASSERT_TRUE(test::Chdman("extractcd -i '" + chd_ + "' -o '" + (dir_ / "x.cue") + "' -ob '" +
                             bin_ + "' -f"));
  }

  // The stream bytes of the data track where the TIMs start.
  static constexpr uint64_t kPlaces[] = {100, 10 * 2048 + 2000, 200 * 2048 + 7};
  // Every file a test makes lives under this folder.
  test::TempDir dir_;
  std::string chd_, bin_;
};

// The three layouts become test names ending in Mode2, Mode1 and Mixed.
INSTANTIATE_TEST_SUITE_P(DataSectors, ChdCliTest, ::testing::Values("2", "1", "12"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           const std::string modes = info.param;
                           return modes == "2"   ? std::string("Mode2")
                                  : modes == "1" ? std::string("Mode1")
                                                 : std::string("Mixed");
                         });

TEST_P(ChdCliTest, ScanListsTheRowsOfItsBinAndKeepsThemInTheCache) {
  // Each check runs once on plain text and once on JSON output.
  for (const char* format : {"", "--json"}) {
    SCOPED_TRACE(format);
    // Separate work folders keep the results files of the two scans apart.
    std::vector<std::string> fromBin = {"scan", "--work", dir_ / "w1", bin_};
    std::vector<std::string> fromChd = {"scan", "--work", dir_ / "w2", chd_};
    // The format flag goes right after "scan", ahead of --work.
    if (*format) {
      fromBin.insert(fromBin.begin() + 1, format);
      fromChd.insert(fromChd.begin() + 1, format);
    }
    CliRun b = Cli(fromBin);
    CliRun c = Cli(fromChd);
    ASSERT_EQ(b.status, 0) << b.err;
    ASSERT_EQ(c.status, 0) << c.err;
    const std::vector<std::string> lines = test::Lines(b.out);
    // There is one row for each of the three places in kPlaces.
    ASSERT_EQ(lines.size(), 3u) << b.out;
    // Each find where its sector's own layout puts it.
    if (!*format) {
      // Row k must sit at the raw position of kPlaces[k]. This also makes the rows come out in
      // offset order.
      for (size_t k = 0; k < lines.size(); ++k)
        EXPECT_EQ(std::stoull(OffsetOf(lines[k])),
                  test::MixedStreamPosition(GetParam(), kPlaces[k]))
            << lines[k];
    }
    // Once the CHD path is swapped for the BIN path, the two outputs must match byte for byte.
    EXPECT_EQ(Renamed(c.out, chd_, bin_), b.out);
    // Answered from the results file, kept under the CHD image's own name.
    CliRun again = Cli(fromChd);
    EXPECT_EQ(again.out, c.out);
    // The cache file keeps the ".chd" name; it is not named after the BIN.
    EXPECT_TRUE(test::Exists(dir_ / "w2/results/disc.chd.fsr"));
  }
}

TEST_P(ChdCliTest, AFindGivesTheSamePictureAndTimAsInTheBin) {
  CliRun rows = Cli({"scan", "--work", dir_ / "w", bin_});
  ASSERT_EQ(rows.status, 0);
  for (const std::string& row : test::Lines(rows.out)) {
    // The offsets come from the BIN's scan and are used unchanged on the CHD. A CHD find is
    // addressed by its BIN's raw offset.
    const std::string at = "@" + OffsetOf(row);
    for (const char* command : {"png", "extract"}) {
      SCOPED_TRACE(std::string(command) + " " + at);
      std::string fromBin = dir_ / ("b-" + std::string(command)),
                  fromChd = dir_ / ("c-" + std::string(command));
      CliRun b = Cli({command, bin_ + at, "-o", fromBin});
      CliRun c = Cli({command, chd_ + at, "-o", fromChd});
      ASSERT_EQ(b.status, 0) << b.err;
      ASSERT_EQ(c.status, 0) << c.err;
      EXPECT_EQ(test::ReadAll(fromChd), test::ReadAll(fromBin));
    }
    // The info text is compared the same way as the scan, with paths swapped.
    CliRun b = Cli({"info", bin_ + at});
    CliRun c = Cli({"info", chd_ + at});
    EXPECT_EQ(Renamed(c.out, chd_, bin_), b.out);
  }
}

TEST_P(ChdCliTest, VerifyAndLsReadTheBin) {
  for (const char* command : {"verify", "ls"}) {
    SCOPED_TRACE(command);
    CliRun b = Cli({command, bin_});
    CliRun c = Cli({command, chd_});
    // Exit status, stdout and stderr must each match once the paths are swapped.
    EXPECT_EQ(c.status, b.status);
    EXPECT_EQ(Renamed(c.out, chd_, bin_), b.out);
    EXPECT_EQ(Renamed(c.err, chd_, bin_), b.err);
  }
}

TEST_P(ChdCliTest, AChangeWithoutAPatchIsRefusedAndChangesNothing) {
  CliRun rows = Cli({"scan", "--work", dir_ / "w", chd_});
  ASSERT_EQ(rows.status, 0);
  const std::string find = chd_ + "@" + OffsetOf(test::Lines(rows.out).at(0));
  // This snapshot shows that no refused command wrote to the image.
  const test::Bytes before = test::ReadAll(chd_);
  const std::string refusal = "\"" + chd_ +
                              "\" is a CHD image and cannot be changed in place; write a patch "
                              "for its BIN with --patch OUT.ppf";
  // none.tim and none.png are never created. The check looks only for status 1 and the refusal
  // text in stderr.
  const std::vector<std::vector<std::string>> changes = {
      {"set-field", find, "Image Org X", "5", "--work", dir_ / "w"},
      {"set-colour", find, "--clut", "1", "--index", "0", "1", "2", "3", "--work", dir_ / "w"},
      {"replace", find, dir_ / "none.tim", "--work", dir_ / "w"},
      {"import", find, dir_ / "none.png", "--work", dir_ / "w"},
  };
  for (const auto& args : changes) {
    SCOPED_TRACE(args[0]);
    CliRun r = Cli(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(refusal), std::string::npos) << r.err;
    EXPECT_EQ(test::ReadAll(chd_), before);
  }
  // import-all of the pictures exported from the image: refused the same way.
  CliRun exported = Cli({"export-all", "--indexed", "--work", dir_ / "w", chd_});
  ASSERT_EQ(exported.status, 0) << exported.err;
  CliRun all = Cli({"import-all", dir_ / "w/indexed/", "--work", dir_ / "w"});
  // Only a nonzero status is required here, not exactly 1.
  EXPECT_NE(all.status, 0);
  EXPECT_NE(all.err.find(refusal), std::string::npos) << all.err;
  EXPECT_EQ(test::ReadAll(chd_), before);
}

TEST_P(ChdCliTest, APatchOfTheImageMakesOfItsBinWhatTheSameChangeMakesOfTheBin) {
  CliRun rows = Cli({"scan", "--work", dir_ / "w", chd_});
  ASSERT_EQ(rows.status, 0);
  const std::vector<std::string> lines = test::Lines(rows.out);
  ASSERT_EQ(lines.size(), 3u);
  const test::Bytes original = test::ReadAll(bin_);
  const test::Bytes image = test::ReadAll(chd_);
  // The find across a sector boundary: two sectors get fresh EDC/ECC.
  const std::string at = "@" + OffsetOf(lines[1]);
  // Both copies start as the BIN. "edited" takes the change directly and "patched" takes it
  // through the PPF, so they must end up equal.
  const std::string edited = dir_ / "edited.bin", patched = dir_ / "patched.bin";
  test::WriteBytes(edited, original);
  test::WriteBytes(patched, original);
  // Sharing one argument list leaves the target as the only difference between the two runs.
  const std::vector<std::string> change = {"--clut", "1",  "--index",     "0",      "10",
                                           "20",     "30", "--no-backup", "--work", dir_ / "w"};
  std::vector<std::string> onBin = {"set-colour", edited + at};
  onBin.insert(onBin.end(), change.begin(), change.end());
  std::vector<std::string> onChd = {"set-colour", chd_ + at, "--patch", dir_ / "p.ppf"};
  onChd.insert(onChd.end(), change.begin(), change.end());
  CliRun b = Cli(onBin);
  ASSERT_EQ(b.status, 0) << b.err;
  CliRun c = Cli(onChd);
  ASSERT_EQ(c.status, 0) << c.err;
  // Writing the patch must leave the CHD untouched.
  EXPECT_EQ(test::ReadAll(chd_), image);
  CliRun applied = Cli({"apply-ppf", patched, dir_ / "p.ppf"});
  ASSERT_EQ(applied.status, 0) << applied.err;
  const test::Bytes want = test::ReadAll(edited);
  // The change must alter the BIN at all, or the comparisons below would prove nothing.
  EXPECT_NE(want, original);
  // Every data sector of the changed BIN with the EDC and parity of its
  // mode, by the independent check and by verify (a line for Mode 1 sectors
  // only where there are some).
  uint64_t mode1 = 0;
  // Byte 15 of a raw CD sector is the mode byte. For "2" it is never 1, so mode1 stays 0; for "1"
  // it reaches 300.
  for (uint64_t n = 0; n < 300; ++n) {
    const uint8_t* s = want.data() + n * 2352;
    mode1 += s[15] == 1;
    EXPECT_TRUE(s[15] == 1 ? test::ReferenceMode1Valid(s) : test::ReferenceForm1Valid(s)) << n;
  }
  const std::string track = dir_ / "track.bin";
  // Only the 300 data sectors go to verify; the audio track is left out.
  test::WriteBytes(track, test::Bytes(want.begin(), want.begin() + 300 * 2352));
  CliRun verify = Cli({"verify", track});
  EXPECT_EQ(verify.status, 0) << verify.out;
  // The Form 1 line is always expected. For "1" it reads "Form 1: 0 good, 0 bad" because 300 − 300
  // = 0.
  EXPECT_NE(verify.out.find("Form 1: " + std::to_string(300 - mode1) + " good, 0 bad\n"),
            std::string::npos)
      << verify.out;
  const std::string mode1Line = "Mode 1: " + std::to_string(mode1) + " good, 0 bad\n";
  // With no Mode 1 sectors there must be no "Mode 1: " line at all. Otherwise the exact count line
  // must appear.
  EXPECT_EQ(verify.out.find(mode1 == 0 ? "Mode 1: " : mode1Line) != std::string::npos, mode1 != 0)
      << verify.out;
  EXPECT_TRUE(test::ReadAll(patched) == want);
}

}  // namespace
}  // namespace zp
