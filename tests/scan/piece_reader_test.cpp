// The pieces of a range of a file: in file order, without gaps or overlaps,
// holes handed out unread, with the file's bytes, whether a second thread
// reads ahead or not, for pieces of any size.
#include "scan/piece_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "core/container.h"
#include "support/tim_builder.h"

namespace zp {
namespace {

TEST(PieceReader, HandsOutTheRangeInOrderWithTheFilesBytes) {
  std::mt19937 rng(5);
  std::vector<uint8_t> bytes(300000);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
  test::TempDir dir;
  std::string path = dir / "container.bin";
  test::WriteBytes(path, bytes);
  Result<ContainerFile> file = ContainerFile::Open(path);
  ASSERT_TRUE(file.ok()) << file.message();
  // Holes as a sparse file's would be listed: their bytes are not read.
  const std::vector<ByteRange> holes = {{4096, 12288}, {200704, 204800}};
  struct Range {
    uint64_t begin, end;
  };
  for (uint64_t piece : {uint64_t{1}, uint64_t{1000}, uint64_t{65536}, uint64_t{0}}) {
    for (Range range : {Range{0, 0}, Range{5000, 250000}, Range{299999, 0}}) {
      for (bool ahead : {false, true}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece) + " from " + std::to_string(range.begin) +
                     (ahead ? ", read ahead" : ""));
        const WorkProgress never;
        PieceReader reader(*file, holes, piece, never, range.begin, range.end, ahead);
        const uint64_t end = range.end != 0 ? range.end : bytes.size();
        uint64_t at = range.begin;
        ReadPiece p;
        while (reader.Next(p)) {
          ASSERT_EQ(p.begin, at);
          ASSERT_GT(p.end, p.begin);
          ASSERT_LE(p.end, end);
          bool inHole = false;
          for (const ByteRange& h : holes) inHole |= p.begin >= h.begin && p.end <= h.end;
          ASSERT_EQ(p.hole, inHole);
          if (!p.hole) {
            ASSERT_TRUE(std::equal(p.bytes, p.bytes + (p.end - p.begin), bytes.begin() + p.begin))
                << "piece at " << p.begin;
          }
          at = p.end;
        }
        EXPECT_TRUE(reader.status().ok()) << reader.status().message();
        EXPECT_FALSE(reader.cancelled());
        EXPECT_EQ(at, end);
      }
    }
  }
}

}  // namespace
}  // namespace zp
