// Scan passes read the file piece by piece: the finds, their order, the CRC
// and the progress stay those of the plain per-index loop wherever the
// pieces end (headers across two pieces, CLUT blocks longer than a piece,
// image headers in the next piece), and a file that changes while it is read
// ends the pass as a read failure.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "core/container.h"
#include "core/sector_header.h"
#include "core/tim.h"
#include "scan/crc32.h"
#include "scan/piece_reader.h"
#include "scan/results_file.h"
#include "scan/scan_sink_recorder.h"
#include "scan/scanner.h"
#include "support/reference_scan.h"
#include "support/results_records.h"
#include "support/tim_builder.h"

namespace zp {
namespace {

using test::ReferenceFind;
using test::TimSpec;

// A TIM whose CLUT block (`colours` x `count` entries) pushes the image
// block header `2 * colours * count` bytes behind the CLUT header.
std::vector<uint8_t> ClutTim(uint16_t colours, uint16_t count, uint32_t seed) {
  TimSpec s{.seed = seed};
  s.mode = 9;
  s.clutColours = colours;
  s.clutCount = count;
  s.width = 3;
  s.height = 2;
  return test::BuildTim(s);
}

struct Case {
  std::string name;
  std::vector<uint8_t> bytes;
  bool raw = false;
};

// Filler that never holds 0x10, so only the planted TIMs are finds.
std::vector<uint8_t> Filler(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(size);
  for (uint8_t& b : out) {
    b = static_cast<uint8_t>(rng());
    if (b == tim::kId) b = 0x11;
  }
  return out;
}

// Containers whose TIMs meet the edges of pieces of `piece` bytes.
std::vector<Case> EdgeCases(uint64_t piece) {
  std::vector<Case> cases;
  std::vector<uint8_t> small = test::BuildTim(TimSpec{.width = 2, .height = 2, .seed = 3});
  // Junk above the mode in its flag word (0x00007C42): a find of the lenient
  // rule only.
  std::vector<uint8_t> dirty =
      test::BuildTim(TimSpec{.width = 2, .height = 2, .flagBits = 0x7C40, .seed = 6});
  std::vector<uint8_t> longClut = ClutTim(256, 4, 5);  // 2 KiB of CLUT entries
  std::vector<uint8_t> dirtyLongClut = longClut;
  dirtyLongClut[4] |= 0x90;  // mode byte 0x99
  for (bool raw : {false, true}) {
    std::string kind = raw ? "raw" : "plain";
    uint64_t size = 6 * piece + 9000;
    if (raw) size = (size / sector::kSize + 1) * sector::kSize;
    // Headers straddling the edge between the second and the third piece, a
    // byte at a time.
    for (uint64_t back = 1; back <= 36; back += 5) {
      Case c{kind + " header " + std::to_string(back) + " before an edge", Filler(size, 1), raw};
      if (raw) sector::WriteHeader(c.bytes.data(), 0, sector::kMode2);
      test::PutStream(c.bytes, raw, 2 * piece - back, small);
      test::PutStream(c.bytes, raw, 2 * piece - back + 40, small);  // behind it, in the next
      test::PutStream(c.bytes, raw, 4 * piece - back, dirty);
      cases.push_back(std::move(c));
    }
    // A CLUT block longer than a piece: the image header lies pieces ahead.
    for (uint64_t at : {piece - 20, piece + 7, 3 * piece - 1}) {
      Case c{kind + " long CLUT at " + std::to_string(at), Filler(size, 2), raw};
      if (raw) sector::WriteHeader(c.bytes.data(), 0, sector::kMode2);
      uint64_t after = test::PutStream(c.bytes, raw, at, longClut);
      after = test::PutStream(c.bytes, raw, after + 3, small);
      test::PutStream(c.bytes, raw, at + 3 * piece + 2100, dirtyLongClut);
      cases.push_back(std::move(c));
    }
    // Many near-candidates across every edge, some with junk flag words.
    Case near{kind + " near-candidates", std::vector<uint8_t>(size), raw};
    for (size_t i = 0; i < near.bytes.size(); i += 8) near.bytes[i] = tim::kId;
    for (size_t i = 4; i < near.bytes.size(); i += 24) near.bytes[i] = 0x48;
    for (uint64_t at = 100; at + 200 < size; at += piece / 2 + 13)
      test::PutStream(near.bytes, raw, at, (at / 13) % 2 ? small : dirty);
    if (raw) sector::WriteHeader(near.bytes.data(), 0, sector::kMode2);
    cases.push_back(std::move(near));
  }
  // Real TIMs one after the other, so their headers fall everywhere.
  Case real{"real TIMs", Filler(37, 4), false};
  for (const std::string& name : test::RealTimNames()) {
    std::vector<uint8_t> t = test::ReadRealTim(name);
    real.bytes.insert(real.bytes.end(), t.begin(), t.end());
    real.bytes.push_back(0);
  }
  cases.push_back(std::move(real));
  return cases;
}

TEST(StreamScan, SameFindsAndCrcAsThePlainLoopWhereverPiecesEnd) {
  // Pieces of odd sizes, of whole sectors, smaller than a header, and the
  // default; under the strict and the lenient header rule.
  for (uint64_t piece :
       {uint64_t{1000}, uint64_t{4099}, sector::kSize, uint64_t{23}, uint64_t{0}}) {
    uint64_t layout = piece != 0 ? std::max<uint64_t>(piece, 700) : kDefaultPieceBytes;
    for (const Case& c : EdgeCases(layout)) {
      size_t strictFinds = 0;
      for (bool lenient : {false, true}) {
        SCOPED_TRACE(c.name + ", pieces of " + std::to_string(piece) +
                     (lenient ? ", lenient" : ""));
        Container whole{c.bytes.data(), c.bytes.size(), c.raw};
        std::vector<ReferenceFind> expected = test::ReferenceScan(whole, lenient);
        // Each case holds finds of the lenient rule alone.
        if (lenient) {
          EXPECT_GT(expected.size(), strictFinds);
        }
        strictFinds = expected.size();
        // One walk, and two halves side by side with the seam off the
        // pieces' edges.
        for (uint64_t seam : {uint64_t{0}, c.bytes.size() / 2 + 3}) {
          SCOPED_TRACE("second half from " + std::to_string(seam));
          test::TempDir dir;
          std::string path = dir / "container.bin";
          test::WriteBytes(path, c.bytes);
          ScanOptions options{dir.path(), true, true};
          options.bufferBytes = piece;
          options.lenient = lenient;
          options.secondHalfAt = seam;
          ResultLists lists;
          test::RecordingSink sink;
          ASSERT_EQ(ScanPass(path, options, lists, sink), PassResult::kScanned);
          ASSERT_EQ(sink.rows.size(), expected.size());
          EXPECT_GE(expected.size(), 1u);
          test::ExpectRowsAsReference(sink.rows, expected);
          std::optional<test::ResultsFile> results =
              test::ReadResultsFile(dir.path(), path, c.bytes.size(), lenient);
          ASSERT_TRUE(results.has_value());
          EXPECT_EQ(results->crc, Crc32(c.bytes.data(), c.bytes.size()));
          // Every find whose bytes lie inside the file was extracted whole.
          EXPECT_TRUE(sink.writeFailures.empty()) << sink.writeFailures.front();
        }
      }
    }
  }
}

// A TIM whose CLUT entries hold four more TIMs 23 bytes apart. In a raw
// image a walk that found a TIM goes on 25 positions later, so the outer
// find hides the first inner one, and each inner find the next. A second
// half whose walk starts inside the outer TIM finds what one walk would not
// and misses what it would: wherever the seam lies, the pass must still make
// exactly the finds of one walk, with the CRC of the whole file.
TEST(StreamScan, TwoHalvesMakeTheFindsOfOneWalkWhereverTheSeamLies) {
  std::vector<uint8_t> outer = test::BuildTim(
      TimSpec{.mode = 9, .clutColours = 256, .clutCount = 1, .width = 2, .height = 2, .seed = 8});
  std::vector<uint8_t> inner = test::BuildTim(TimSpec{.seed = 9});
  for (size_t k = 0; k < 4; ++k)
    std::copy(inner.begin(), inner.end(), outer.begin() + 20 + 23 * static_cast<long>(k));
  for (bool raw : {false, true}) {
    SCOPED_TRACE(raw ? "raw" : "plain");
    std::vector<uint8_t> bytes = Filler(3 * sector::kSize, 10);
    if (raw) sector::WriteHeader(bytes.data(), 0, sector::kMode2);
    const uint64_t at = sector::kSize + sector::kPayloadOffset + 100;
    test::PutStream(bytes, raw, at, outer);
    Container whole{bytes.data(), bytes.size(), raw};
    std::vector<ReferenceFind> expected = test::ReferenceScan(whole);
    // The outer TIM and the inner ones a single walk reaches.
    ASSERT_EQ(expected.size(), raw ? 3u : 5u);
    test::TempDir dir;
    std::string path = dir / "container.bin";
    test::WriteBytes(path, bytes);
    for (uint64_t seam = at - 40; seam < at + 140; ++seam) {
      SCOPED_TRACE("second half from " + std::to_string(seam));
      ScanOptions options{dir.path(), true, false};
      options.secondHalfAt = seam;
      ResultLists lists;
      test::RecordingSink sink;
      ASSERT_EQ(ScanPass(path, options, lists, sink), PassResult::kScanned);
      std::vector<uint64_t> offsets;
      for (const ScanRow& row : sink.rows) offsets.push_back(row.offset);
      std::vector<uint64_t> want;
      for (const ReferenceFind& f : expected) want.push_back(f.offset);
      EXPECT_EQ(offsets, want);
      std::optional<test::ResultsFile> results =
          test::ReadResultsFile(dir.path(), path, bytes.size());
      ASSERT_TRUE(results.has_value());
      EXPECT_EQ(results->crc, Crc32(bytes.data(), bytes.size()));
      std::filesystem::remove(ResultsFilePath(dir.path(), path));
    }
  }
}

TEST(StreamScan, ProgressIsTheSameWithSmallPieces) {
  std::vector<uint8_t> bytes(uint64_t{33} << 20);
  for (size_t i = 0; i < bytes.size(); i += 4096) bytes[i] = tim::kId;
  test::TempDir dir;
  std::string path = dir / "big.bin";
  test::WriteBytes(path, bytes);
  ScanOptions options{dir.path(), false, false};
  options.bufferBytes = 40000;
  ResultLists lists;
  test::RecordingSink sink;
  ASSERT_EQ(ScanPass(path, options, lists, sink), PassResult::kScanned);
  EXPECT_EQ(sink.progress, (std::vector<uint64_t>{0, kProgressInterval, 2 * kProgressInterval}));
}

// A results file is checked with the CRC of the whole file (of a large one
// in two halves); one that no longer matches is replaced, with the CRC of
// the file as it is now.
TEST(StreamScan, ResultsFilesAreTrustedAndReplacedByTheWholeFilesCrc) {
  for (uint64_t size : {uint64_t{300000}, uint64_t{20} << 20}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> bytes = Filler(size, 3);
    std::vector<uint8_t> tim = test::BuildTim(TimSpec{.seed = 1});
    std::copy(tim.begin(), tim.end(), bytes.begin() + 1000);
    test::TempDir dir;
    std::string path = dir / "container.bin";
    test::WriteBytes(path, bytes);
    ScanOptions options{dir.path(), true, false};
    ResultLists lists;
    test::RecordingSink sink;
    ASSERT_EQ(ScanPass(path, options, lists, sink), PassResult::kScanned);
    ASSERT_EQ(ScanPass(path, options, lists, sink), PassResult::kFromCache);
    // A byte in the second half changes: scanned again, the results file
    // replaced.
    bytes[size - 7] ^= 0x55;
    test::WriteBytes(path, bytes);
    ASSERT_EQ(ScanPass(path, options, lists, sink), PassResult::kScanned);
    std::optional<test::ResultsFile> results = test::ReadResultsFile(dir.path(), path, size);
    ASSERT_TRUE(results.has_value());
    EXPECT_EQ(results->crc, Crc32(bytes.data(), bytes.size()));
    EXPECT_EQ(ScanPass(path, options, lists, sink), PassResult::kFromCache);
    EXPECT_EQ(sink.rows.size(), 4u);
  }
}

// A sink that changes the file at a chosen moment of the pass.
struct ChangingSink : test::RecordingSink {
  std::function<void()> onProgress;
  std::function<void()> onFirstRow;
  std::vector<std::string> reasons;
  void SetValue(uint64_t index) override {
    RecordingSink::SetValue(index);
    if (index != 0 && onProgress) std::exchange(onProgress, nullptr)();
  }
  void OnRow(const ScanRow& row) override {
    RecordingSink::OnRow(row);
    if (onFirstRow) std::exchange(onFirstRow, nullptr)();
  }
  void OnUnreadable(const std::string& path, const std::string& reason) override {
    RecordingSink::OnUnreadable(path, reason);
    reasons.push_back(reason);
  }
};

// A stop request while both halves are walked ends the pass as stopped,
// without a results file. The first progress report past 0 comes when the
// two halves together have examined 15 MiB of indices, long before either
// half of 64 MiB is done.
TEST(StreamScan, AStopRequestEndsBothHalves) {
  std::vector<uint8_t> bytes(uint64_t{64} << 20);
  for (size_t i = 0; i < bytes.size(); i += 8) bytes[i] = tim::kId;
  test::TempDir dir;
  std::string path = dir / "near.bin";
  test::WriteBytes(path, bytes);
  ChangingSink sink;
  sink.onProgress = [&] { sink.cancel.store(true); };
  ResultLists lists;
  ScanOptions options{dir.path(), true, false};
  EXPECT_EQ(ScanPass(path, options, lists, sink), PassResult::kStopped);
  EXPECT_FALSE(test::Exists(ResultsFilePath(dir.path(), path)));
}

// The repeated 10 00 00 00 00 00 00 00 of a container full of near-finds,
// cut short by another thread while the pass is between two pieces.
TEST(StreamScan, AFileTruncatedByAnotherThreadEndsThePassAsAReadFailure) {
  std::vector<uint8_t> bytes(uint64_t{24} << 20);
  for (size_t i = 0; i < bytes.size(); i += 8) bytes[i] = tim::kId;
  test::TempDir dir;
  std::string path = dir / "shrinking.bin";
  test::WriteBytes(path, bytes);
  for (bool useCache : {false, true}) {
    SCOPED_TRACE(useCache ? "with results files" : "without");
    test::WriteBytes(path, bytes);
    ChangingSink sink;
    // At the first progress report past index 0, another thread truncates
    // the file while this one waits.
    sink.onProgress = [&] {
      std::thread cutter([&] { ASSERT_EQ(::truncate(path.c_str(), 1000000), 0); });
      cutter.join();
    };
    ResultLists lists;
    ScanOptions options{dir.path(), useCache, false};
    EXPECT_EQ(ScanPass(path, options, lists, sink), PassResult::kUnreadable);
    ASSERT_EQ(sink.reasons.size(), 1u);
    EXPECT_NE(sink.reasons[0].find(kChangedWhileRead), std::string::npos) << sink.reasons[0];
    EXPECT_FALSE(test::Exists(ResultsFilePath(dir.path(), path)));
  }
}

// A find whose header was read but whose CLUT block runs past the end the
// file has after it shrank, and a file that grows while it is read.
TEST(StreamScan, FilesThatShrinkOrGrowUnderAFindAreReadFailures) {
  constexpr uint64_t kPiece = 4096;
  std::vector<uint8_t> first = test::BuildTim(TimSpec{.seed = 1});
  std::vector<uint8_t> longClut = ClutTim(512, 4, 9);  // the image header 4 KiB on
  struct Change {
    const char* name;
    uint64_t newSize;
  };
  for (Change change : {Change{"shrinks", 4100}, Change{"grows", uint64_t{3} << 20}}) {
    SCOPED_TRACE(change.name);
    std::vector<uint8_t> bytes = Filler(uint64_t{1} << 20, 7);
    std::copy(first.begin(), first.end(), bytes.begin() + 10);
    std::copy(longClut.begin(), longClut.end(), bytes.begin() + 4000);
    test::TempDir dir;
    std::string path = dir / "changing.bin";
    test::WriteBytes(path, bytes);
    ChangingSink sink;
    sink.onFirstRow = [&] { ASSERT_EQ(::truncate(path.c_str(), change.newSize), 0); };
    ResultLists lists;
    ScanOptions options{dir.path(), true, true};
    options.bufferBytes = kPiece;
    EXPECT_EQ(ScanPass(path, options, lists, sink), PassResult::kUnreadable);
    ASSERT_EQ(sink.reasons.size(), 1u);
    EXPECT_NE(sink.reasons[0].find(kChangedWhileRead), std::string::npos) << sink.reasons[0];
    // The find made before the change stays; the one cut off is not listed.
    ASSERT_GE(sink.rows.size(), 1u);
    EXPECT_EQ(sink.rows[0].offset, 10u);
    if (change.newSize < bytes.size()) {
      EXPECT_EQ(sink.rows.size(), 1u);
    }
    EXPECT_FALSE(test::Exists(ResultsFilePath(dir.path(), path)));
  }
}

}  // namespace
}  // namespace zp
