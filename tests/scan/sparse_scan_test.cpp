// Sparse files: the holes are skipped, and the finds, their order, the
// progress reports and the CRC stay those of reading every byte.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/container.h"
#include "core/sector_header.h"
#include "scan/crc32.h"
#include "scan/file_holes.h"
#include "scan/results_file.h"
#include "scan/scan_sink_recorder.h"
#include "scan/scanner.h"
#include "support/reference_scan.h"
#include "support/results_records.h"
#include "support/tim_builder.h"

namespace zp {
namespace {

constexpr uint64_t kBlock = 4096;

// Writes `bytes` as a file whose all-zero blocks of 4096 bytes inside
// [holeBegin, holeEnd) are left as a hole.
void WriteSparse(const std::string& path, const std::vector<uint8_t>& bytes, uint64_t holeBegin,
                 uint64_t holeEnd) {
  int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(bytes.size())), 0);
  for (uint64_t pos = 0; pos < bytes.size(); pos += kBlock) {
    bool zero = std::all_of(bytes.begin() + pos,
                            bytes.begin() + std::min<uint64_t>(pos + kBlock, bytes.size()),
                            [](uint8_t b) { return b == 0; });
    if (zero && pos >= holeBegin && pos + kBlock <= holeEnd) continue;
    uint64_t n = std::min<uint64_t>(kBlock, bytes.size() - pos);
    ASSERT_EQ(::pwrite(fd, bytes.data() + pos, n, static_cast<off_t>(pos)),
              static_cast<ssize_t>(n));
  }
  ::close(fd);
}

struct Placement {
  bool raw;
  std::vector<uint64_t> tims;  // positions of the smallest TIM
};

TEST(SparseScan, SameFindsProgressAndCrcAsReadingEveryByte) {
  const uint64_t holeBegin = 16 * kBlock;
  std::vector<uint8_t> tim = test::BuildTim(test::TimSpec{.seed = 1});
  // The first hole spans a progress index (0xF00000); the others are short.
  const uint64_t longHoleEnd = holeBegin + (uint64_t{17} << 20);
  // The short hole ends in a sector's tail, less than 304 bytes before the
  // next payload start: the index that examines that payload start has its
  // plain position 24 + i inside the hole.
  uint64_t holeEnd = holeBegin + (uint64_t{2} << 20);
  while (holeEnd % sector::kSize <= sector::kPayloadEnd) holeEnd += kBlock;
  const uint64_t nextPayload =
      holeEnd - holeEnd % sector::kSize + sector::kSize + sector::kPayloadOffset;
  std::vector<Placement> placements;
  // Plain: TIMs ending at, straddling and starting at the hole's edges (the
  // header reads zeros from the hole).
  placements.push_back({false, {holeBegin - 22, holeBegin - 8, longHoleEnd, longHoleEnd + 1}});
  // Raw: around the hole's end.
  for (uint64_t at : {holeEnd, holeEnd + 1, holeEnd + 24, nextPayload, nextPayload + 1,
                      nextPayload + 24, nextPayload + 2000}) {
    placements.push_back({true, {holeBegin - 30, at}});
  }
  // The payload start is examined first, so a find there hides the one in
  // the gap before it.
  placements.push_back({true, {holeEnd, nextPayload}});
  for (const Placement& pl : placements) {
    uint64_t end = pl.raw ? holeEnd : longHoleEnd;
    uint64_t size = end + 5 * sector::kSize;
    if (pl.raw) size = (size / sector::kSize + 1) * sector::kSize;
    std::vector<uint8_t> bytes(size, 0x77);
    std::fill(bytes.begin() + holeBegin, bytes.begin() + end, 0);
    if (pl.raw) sector::WriteHeader(bytes.data(), 0, sector::kMode2);
    for (uint64_t at : pl.tims) {
      if (pl.raw && at % sector::kSize == sector::kPayloadEnd) ++at;
      test::PutStream(bytes, pl.raw, at, tim);
    }
    test::TempDir dir;
    std::string path = dir / "sparse.bin";
    WriteSparse(path, bytes, holeBegin, end);
    ASSERT_FALSE(FileHoles(path, size, uint64_t{1} << 20).empty()) << "no hole support here";

    ResultLists lists;
    test::RecordingSink sink;
    ASSERT_EQ(ScanPass(path, ScanOptions{dir.path(), true, false}, lists, sink),
              PassResult::kScanned);
    Container c{bytes.data(), bytes.size(), pl.raw};
    std::vector<test::ReferenceFind> expected = test::ReferenceScan(c);
    ASSERT_EQ(sink.rows.size(), expected.size()) << "raw " << pl.raw << " at " << pl.tims.back();
    for (size_t k = 0; k < expected.size(); ++k)
      EXPECT_EQ(sink.rows[k].offset, expected[k].offset) << k;
    std::vector<uint64_t> progress;
    for (uint64_t m = 0; m + 22 <= size; m += kProgressInterval) progress.push_back(m);
    EXPECT_EQ(sink.progress, progress);
    std::optional<test::ResultsFile> results = test::ReadResultsFile(dir.path(), path, size);
    ASSERT_TRUE(results.has_value());
    EXPECT_EQ(results->crc, Crc32(bytes.data(), bytes.size()));
  }
}

}  // namespace
}  // namespace zp
