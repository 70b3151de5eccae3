// Scan passes over real files: rows and their numbering, the results file
// written and trusted, stopping, unreadable files, big files, extraction.
#include "scan/scanner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "core/container.h"
#include "core/tim.h"
#include "scan/crc32.h"
#include "scan/results_file.h"
#include "scan/scan_sink_recorder.h"
#include "support/tim_builder.h"

namespace zp {
namespace {

using test::RecordingSink;
using test::TimSpec;

// Eight upper-case hex digits, zero-padded, as the header's CRC line is written.
std::string CrcHex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

class ScanTest : public ::testing::Test {
 protected:
  // The trailing slash matters: paths such as Work() + "extracted/…" are built by plain string
  // concatenation.
  std::string Work() const { return dir_ / "work/"; }
  // Only the work folder is set, and every other field keeps its default. Reading results files is
  // among those defaults, as the second scan being answered from cache shows.
  ScanOptions Options() const {
    ScanOptions o;
    o.workFolder = Work();
    return o;
  }
  // A file in the test folder holding `bytes`.
  std::string Container(const std::string& name, const std::vector<uint8_t>& bytes) {
    // The parent folders are created so that a name containing folders also works.
    std::string path = dir_ / name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    test::WriteBytes(path, bytes);
    return path;
  }
  // Every call shares lists_ and sink_, so rows and recordings accumulate across passes, and list
  // numbering continues.
  PassResult Scan(const std::string& path, const ScanOptions& options) {
    return ScanPass(path, options, lists_, sink_);
  }
  PassResult Scan(const std::string& path) { return Scan(path, Options()); }
  std::string ResultsText(const std::string& container) {
    return test::ReadText(ResultsFilePath(Work(), container));
  }

  test::TempDir dir_;
  ResultLists lists_;
  RecordingSink sink_;
};

// lengthDelta shifts the image block's length field. A delta of 1 gives 15, which the scan lists
// as a bad find.
std::vector<uint8_t> SmallestTim(int32_t lengthDelta = 0) {
  TimSpec s{.seed = 1};
  s.imageLengthDelta = lengthDelta;
  return test::BuildTim(s);
}

// `count` good 16-bit finds, each 1x1 behind 10 zero bytes.
std::vector<uint8_t> GoodFinds(int count) {
  // Each find sits behind 10 zero bytes, so the first starts at offset 10 and each later one
  // follows the previous TIM plus 10 zero bytes.
  std::vector<uint8_t> bytes;
  for (int k = 0; k < count; ++k) {
    bytes.insert(bytes.end(), 10, 0);
    std::vector<uint8_t> tim = SmallestTim();
    bytes.insert(bytes.end(), tim.begin(), tim.end());
  }
  return bytes;
}

TEST_F(ScanTest, SmallestTimIsAGoodFindAndItsResultsFileIsExact) {
  std::vector<uint8_t> bytes = SmallestTim();
  std::string path = Container("one.bin", bytes);
  EXPECT_EQ(Scan(path), PassResult::kScanned);
  ASSERT_EQ(lists_.good.size(), 1u);
  EXPECT_EQ(lists_.good.rows[0].name(), "000001_G_16nc");
  EXPECT_EQ(lists_.good.rows[0].size(), "000016");
  EXPECT_EQ(lists_.good.rows[0].resolution(), "1x1");
  EXPECT_EQ(lists_.good.offsets[0], 0u);
  EXPECT_EQ(lists_.good.sources[0], path);
  ASSERT_EQ(sink_.rows.size(), 1u);
  EXPECT_EQ(sink_.rows[0].kind, kKind16);
  // A scanned pass reports three statuses in this order; the second one follows the CRC
  // calculation.
  EXPECT_EQ(sink_.statuses,
            (std::vector<std::string>{"Calculating CRC32", "0000000000", "Scanning file..."}));
  // The pass began with the file, and its offset loop ranged over its bytes.
  EXPECT_EQ(sink_.started, std::vector<std::string>{path});
  EXPECT_EQ(sink_.ranges, std::vector<uint64_t>{bytes.size()});
  std::string crc = CrcHex(Crc32(bytes.data(), bytes.size()));
  // A good record's number is written unpadded in the results file even though the list shows
  // "000001".
  EXPECT_EQ(ResultsText(path),
            "062rc5\r\n" + crc + "\r\ngood\r\n1_G_16nc\r\n000016\r\n1x1\r\n0\r\n");
}

TEST_F(ScanTest, BadFindsAreNumberedWithSixDigitsInTheResultsFile) {
  // The image block length of 15 contradicts the header, so the find is listed as bad.
  std::vector<uint8_t> bytes = SmallestTim(1);  // image block length 15
  std::string path = Container("bad.bin", bytes);
  Scan(path);
  ASSERT_EQ(lists_.bad.size(), 1u);
  EXPECT_EQ(lists_.bad.rows[0].name(), "000001_B_16nc");
  // Bad records keep their six-digit number in the file, unlike good ones.
  EXPECT_NE(ResultsText(path).find("bad\r\n000001_B_16nc\r\n000016\r\n1x1\r\n0\r\n"),
            std::string::npos);
}

TEST_F(ScanTest, FilesBelowTheSmallestTimAreNotExamined) {
  std::vector<uint8_t> bytes = SmallestTim();
  // One byte short of the smallest TIM: the pass still counts as scanned, with no rows.
  bytes.pop_back();
  std::string path = Container("short.bin", bytes);
  EXPECT_EQ(Scan(path), PassResult::kScanned);
  EXPECT_TRUE(sink_.rows.empty());
  // No find made the results folder, so nothing is written.
  EXPECT_FALSE(test::Exists(ResultsFolderPath(Work())));
}

TEST_F(ScanTest, SecondScanComesFromTheResultsFileAndContinuesTheNumbers) {
  std::string path = Container("twice.bin", GoodFinds(2));
  EXPECT_EQ(Scan(path), PassResult::kScanned);
  sink_.statuses.clear();
  sink_.ranges.clear();
  // The cached pass appends 000003 and 000004 after the two scanned rows, at the same offsets as
  // rows 0 and 1.
  EXPECT_EQ(Scan(path), PassResult::kFromCache);
  ASSERT_EQ(lists_.good.size(), 4u);
  EXPECT_EQ(lists_.good.rows[2].name(), "000003_G_16nc");
  EXPECT_EQ(lists_.good.offsets[2], lists_.good.offsets[0]);
  EXPECT_EQ(lists_.good.offsets[3], lists_.good.offsets[1]);
  EXPECT_EQ(lists_.good.rows[3].size(), "000016");
  EXPECT_EQ(sink_.rows.back().kind, kKind16);
  // The loop never started: no range was set (the window's Stop stays off).
  EXPECT_EQ(sink_.statuses, (std::vector<std::string>{"Calculating CRC32", "0000000000"}));
  EXPECT_TRUE(sink_.ranges.empty());
}

TEST_F(ScanTest, AChangedFileIsScannedAgainAndItsResultsReplaced) {
  std::string path = Container("changed.bin", GoodFinds(1));
  Scan(path);
  // Rewriting the file with two finds changes its CRC, so the stored results no longer match: 1 +
  // 2 = 3 rows.
  Container("changed.bin", GoodFinds(2));
  EXPECT_EQ(Scan(path), PassResult::kScanned);
  EXPECT_EQ(lists_.good.size(), 3u);
  EXPECT_NE(ResultsText(path).find("2_G_16nc"), std::string::npos);
}

TEST_F(ScanTest, RowsAreNumberedAcrossFilesAndPassCountsRestart) {
  std::string first = Container("a.bin", GoodFinds(3));
  std::string second = Container("b.bin", GoodFinds(2));
  ScanSummary s = ScanFiles({first, second}, Options(), lists_, sink_);
  EXPECT_EQ(s.scanned, 2u);
  ASSERT_EQ(lists_.good.size(), 5u);
  // List numbering runs across files, so b.bin's finds become 000004 and 000005.
  EXPECT_EQ(lists_.good.rows[3].name(), "000004_G_16nc");
  EXPECT_EQ(lists_.good.rows[4].name(), "000005_G_16nc");
  EXPECT_EQ(lists_.good.sources[4], second);
  std::string text = ResultsText(second);
  // The results file of b.bin restarts at 1 and 2, and no "3_G_" appears in it.
  EXPECT_NE(text.find("good\r\n1_G_16nc"), std::string::npos);
  EXPECT_NE(text.find("good\r\n2_G_16nc"), std::string::npos);
  EXPECT_EQ(text.find("3_G_"), std::string::npos);
  EXPECT_EQ(lists_.CounterText(), "5 (G)/0 (B)");
}

TEST_F(ScanTest, BigFileAnsweredNoIsSkippedAndTheNextFileScanned) {
  std::string big = dir_ / "big.bin";
  {
    int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // ftruncate makes a sparse file one byte past kBigFileLimit without writing its bytes.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kBigFileLimit + 1)), 0);
    ::close(fd);
  }
  std::string small = Container("small.bin", GoodFinds(1));
  sink_.answerBig = false;
  ScanOptions o = Options();
  o.confirmBigFile = sink_.BigFile();
  ScanSummary s = ScanFiles({big, small}, o, lists_, sink_);
  // Answering no skips the big file, and the small one is still scanned.
  EXPECT_EQ(s.skipped, 1u);
  EXPECT_EQ(s.scanned, 1u);
  // Only the big file prompts the question.
  EXPECT_EQ(sink_.bigAsked, std::vector<std::string>{big});
  EXPECT_EQ(lists_.good.size(), 1u);
  EXPECT_EQ(lists_.good.sources[0], small);
  EXPECT_FALSE(test::Exists(ResultsFilePath(Work(), big)));
}

TEST_F(ScanTest, ProgressIsReportedEvery0xF00000Indices) {
  // 0xF00000 + 100 zero bytes: progress is reported at index 0 and again at 0xF00000.
  std::string path = Container("zeros.bin", std::vector<uint8_t>(0xF00000 + 100, 0));
  Scan(path, ScanOptions{Work(), false, false});
  EXPECT_EQ(sink_.ranges, (std::vector<uint64_t>{0xF00000 + 100}));
  EXPECT_EQ(sink_.progress, (std::vector<uint64_t>{0, 0xF00000}));
}

// The sink's cancel flag, raised, stops the next pass: no rows and no
// results file, and everything else still reaches the sink.
TEST_F(ScanTest, TheSinksCancelFlagStopsThePassAndTheSinkHearsTheRest) {
  const std::string path = Container("flag.bin", GoodFinds(2));
  EXPECT_EQ(ScanPass(path, Options(), lists_, sink_), PassResult::kScanned);
  EXPECT_EQ(sink_.rows.size(), 2u);
  EXPECT_EQ(sink_.started, std::vector<std::string>{path});
  EXPECT_EQ(sink_.ranges.size(), 1u);
  EXPECT_EQ(sink_.statuses.back(), "Scanning file...");
  EXPECT_EQ(sink_.passResults, std::vector<PassResult>{PassResult::kScanned});
  const std::string other = Container("flag2.bin", GoodFinds(1));
  // Raising the flag before the second pass ends that pass as stopped, yet its result still
  // reaches OnPassEnd.
  sink_.cancel = true;
  EXPECT_EQ(ScanPass(other, Options(), lists_, sink_), PassResult::kStopped);
  EXPECT_EQ(sink_.passResults.back(), PassResult::kStopped);
  // No new rows were added and no results file was written for the stopped pass.
  EXPECT_EQ(sink_.rows.size(), 2u);
  EXPECT_FALSE(test::Exists(ResultsFilePath(Work(), other)));
}

TEST_F(ScanTest, NoCacheNeitherReadsNorWritesResultsFiles) {
  std::string path = Container("nocache.bin", GoodFinds(1));
  Scan(path);
  ScanOptions o = Options();
  o.useCache = false;
  // The first scan's results file is removed, so the check below shows the uncached pass wrote
  // none. The lists hold 1 + 1 rows.
  std::filesystem::remove(ResultsFilePath(Work(), path));
  EXPECT_EQ(Scan(path, o), PassResult::kScanned);
  EXPECT_FALSE(test::Exists(ResultsFilePath(Work(), path)));
  EXPECT_EQ(lists_.good.size(), 2u);
}

TEST_F(ScanTest, AStopRequestEndsThePassWithoutAResultsFile) {
  std::string path = Container("stop.bin", GoodFinds(4));
  sink_.cancel = true;
  EXPECT_EQ(ScanPass(path, Options(), lists_, sink_), PassResult::kStopped);
  EXPECT_TRUE(lists_.good.empty());
  EXPECT_FALSE(test::Exists(ResultsFilePath(Work(), path)));
}

TEST_F(ScanTest, StoppedMidwayKeepsItsRowsButWritesNothingAndEndsTheScan) {
  std::string first = Container("first.bin", GoodFinds(4));
  std::string second = Container("second.bin", GoodFinds(1));
  // The flag rises at the first row, so the pass stops after one find and second.bin is never
  // scanned.
  sink_.onRow = [this](const ScanRow&) { sink_.cancel = true; };
  ScanSummary s = ScanFiles({first, second}, Options(), lists_, sink_);
  EXPECT_TRUE(s.stopped);
  EXPECT_EQ(lists_.good.size(), 1u);
  EXPECT_FALSE(test::Exists(ResultsFilePath(Work(), first)));
  EXPECT_FALSE(test::Exists(ResultsFilePath(Work(), second)));
  // The next run, its flag cleared by its caller, trusts no partial file and
  // finds all.
  sink_.onRow = nullptr;
  sink_.cancel = false;
  // The rescan lists all 4 finds again on top of the 1 kept: 5 rows.
  ScanSummary again = ScanFiles({first}, Options(), lists_, sink_);
  EXPECT_EQ(again.scanned, 1u);
  EXPECT_EQ(lists_.good.size(), 5u);
}

TEST_F(ScanTest, UnreadableFilesAreReportedAndNeverAnsweredFromAResultsFile) {
  std::string dangling = dir_ / "dangling.bin";
  ASSERT_EQ(::symlink((dir_ / "nowhere").c_str(), dangling.c_str()), 0);
  std::string folder = dir_ / "folder.bin";
  std::filesystem::create_directory(folder);
  std::string fifo = dir_ / "fifo.bin";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  std::string empty = Container("empty.bin", {});
  std::string missing = dir_ / "missing.bin";
  // A results file that would be trusted for a file of no bytes.
  std::filesystem::create_directories(ResultsFolderPath(Work()));
  // Each path gets a header-only results file that would otherwise be trusted. A dangling link, a
  // folder, a FIFO, an empty file and a missing file are all still reported as unreadable, in that
  // order, with no rows.
  for (const std::string& path : {dangling, folder, fifo, empty, missing}) {
    test::WriteBytes(ResultsFilePath(Work(), path),
                     std::vector<uint8_t>{'0', '6', '2', 'r', 'c', '5', '\r', '\n', '0', '0', '0',
                                          '0', '0', '0', '0', '0', '\r', '\n'});
    EXPECT_EQ(Scan(path), PassResult::kUnreadable) << path;
  }
  EXPECT_EQ(sink_.unreadable, (std::vector<std::string>{dangling, folder, fifo, empty, missing}));
  EXPECT_TRUE(sink_.rows.empty());
}

TEST_F(ScanTest, OffsetsBeyond4GiBAreExact) {
  // A sparse file of 4 GiB + 64 KiB with the smallest TIM 100 bytes past 4 GiB.
  const uint64_t at = (uint64_t{1} << 32) + 100;
  std::string path = dir_ / "huge.bin";
  {
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // A sparse file of 4 GiB + 64 KiB; only the TIM's bytes are written, 100 bytes past 2^32.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>((uint64_t{1} << 32) + 65536)), 0);
    std::vector<uint8_t> tim = SmallestTim();
    ASSERT_EQ(::pwrite(fd, tim.data(), tim.size(), static_cast<off_t>(at)),
              static_cast<ssize_t>(tim.size()));
    ::close(fd);
  }
  EXPECT_EQ(Scan(path), PassResult::kScanned);
  ASSERT_EQ(lists_.good.size(), 1u);
  EXPECT_EQ(lists_.good.offsets[0], at);
  // 2^32 + 100 = 4294967396, written in decimal without truncation.
  EXPECT_NE(ResultsText(path).find("\r\n4294967396\r\n"), std::string::npos);
  EXPECT_EQ(Scan(path), PassResult::kFromCache);
  // The cached pass restores the same 64-bit offset.
  EXPECT_EQ(lists_.good.offsets[1], at);
}

TEST_F(ScanTest, AutoExtractionWritesEachFindExceptFromTheExtractedFolder) {
  std::vector<uint8_t> bytes = GoodFinds(2);
  std::string path = Container("game.bin", bytes);
  ScanOptions o = Options();
  o.autoExtract = true;
  Scan(path, o);
  // Extracted names join the container's base name, "_" and the row name, with ".tim" appended.
  // Their bytes equal the TIM exactly.
  std::string first = Work() + "extracted/game.bin_000001_G_16nc.tim";
  std::string second = Work() + "extracted/game.bin_000002_G_16nc.tim";
  EXPECT_EQ(test::ReadBytes(first), SmallestTim());
  EXPECT_EQ(test::ReadBytes(second), SmallestTim());
  // A container inside the extracted folder is scanned, not extracted from.
  std::string inside = Work() + "extracted/again.bin";
  test::WriteBytes(inside, bytes);
  Scan(inside, o);
  EXPECT_EQ(lists_.good.size(), 4u);
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(Work() + "extracted")) {
    (void)e;
    ++files;
  }
  // again.bin's two finds are listed (4 rows in all) but add no files, so the folder holds 3
  // entries.
  EXPECT_EQ(files, 3u);  // two extracted finds and again.bin
  EXPECT_TRUE(sink_.writeFailures.empty());
}

TEST_F(ScanTest, AutoExtractionSwitchedDuringTheScanCountsFromTheNextFind) {
  std::string path = Container("live.bin", GoodFinds(3));
  std::atomic<bool> extract{false};
  ScanOptions o = Options();
  o.autoExtractNow = &extract;
  // Ticked once the first find is listed, cleared after the second.
  sink_.onRow = [&](const ScanRow& row) { extract = row.index == 0; };
  Scan(path, o);
  ASSERT_EQ(lists_.good.size(), 3u);
  EXPECT_FALSE(test::Exists(Work() + "extracted/live.bin_000001_G_16nc.tim"));
  EXPECT_EQ(test::ReadBytes(Work() + "extracted/live.bin_000002_G_16nc.tim"), SmallestTim());
  EXPECT_FALSE(test::Exists(Work() + "extracted/live.bin_000003_G_16nc.tim"));
}

TEST_F(ScanTest, FailedWritesAreReported) {
  std::string path = Container("fail.bin", GoodFinds(1));
  // A folder where the results file and the extracted file should go.
  std::filesystem::create_directories(ResultsFilePath(Work(), path));
  std::filesystem::create_directories(Work() + "extracted/fail.bin_000001_G_16nc.tim");
  ScanOptions o = Options();
  o.autoExtract = true;
  EXPECT_EQ(Scan(path, o), PassResult::kScanned);
  EXPECT_EQ(sink_.writeFailures.size(), 2u);
  // A file where the results folder should be.
  test::TempDir other;
  // A regular file named "results" blocks the results folder, which gives exactly one failure.
  test::WriteBytes(other / "results", std::vector<uint8_t>{1});
  RecordingSink sink;
  ScanPass(path, ScanOptions{other.path(), true, false}, lists_, sink);
  EXPECT_EQ(sink.writeFailures.size(), 1u);
}

TEST_F(ScanTest, AFindCutOffByTheEndIsListedButNotExtracted) {
  TimSpec s{.seed = 1};
  s.width = 4;
  s.height = 4;  // entry size 52
  std::vector<uint8_t> tim = test::BuildTim(s);
  std::vector<uint8_t> bytes(30, 0);
  // Only 40 of the 52 bytes fit behind 30 zeros. The find is still listed, but extraction fails
  // with a message containing "past the end".
  bytes.insert(bytes.end(), tim.begin(), tim.begin() + 40);
  std::string path = Container("cut.bin", bytes);
  ScanOptions o = Options();
  o.autoExtract = true;
  Scan(path, o);
  EXPECT_EQ(lists_.good.size(), 1u);
  ASSERT_EQ(sink_.writeFailures.size(), 1u);
  EXPECT_NE(sink_.writeFailures[0].find("past the end"), std::string::npos);
}

}  // namespace
}  // namespace zp
