// A CHD image is read in pieces like any container, its hunks decoded ahead
// of the pieces: the finds are its BIN's, also where a header runs from the
// end of a piece into the sectors after it.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string_view>

#include "core/container.h"
#include "core/sector.h"
#include "scan/scan_sink_recorder.h"
#include "scan/scanner.h"
#include "support/chd_fixtures.h"
#include "support/file_helpers.h"
#include "support/reference_scan.h"
#include "support/tim_builder.h"

namespace zp {
namespace {

TEST(ChdScan, HeadersAcrossPieceEdgesAreFoundWhereTheBinHasThem) {
  if (!test::ChdmanAvailable()) GTEST_SKIP() << "chdman (Debian mame-tools) is not installed";
  // Mode 2 sectors, and Mode 1 and Mode 2 in turn (where the mode byte of
  // the sector after a piece moves the next payload).
  for (std::string_view modes : {"2", "12"}) {
    SCOPED_TRACE("sector modes " + std::string(modes));
    std::mt19937 rng(5);
    std::vector<uint8_t> stream(300 * 2048);
    for (uint8_t& b : stream) b = static_cast<uint8_t>(rng());
    // Small TIMs that start a few bytes before the end of a sector's
    // payload, so their headers cross into the next sector: every third
    // sector ends a piece of three sectors.
    uint32_t seed = 1;
    for (uint64_t s = 3; s < 290; s += 4) {
      const uint64_t at = s * 2048 - 2 - s % 11;
      const std::vector<uint8_t> tim = test::BuildTim(
          {.mode = 8, .clutColours = 16, .clutCount = 1, .width = 4, .height = 8, .seed = seed++});
      std::copy(tim.begin(), tim.end(), stream.begin() + static_cast<long>(at));
    }
    const std::vector<uint8_t> bin = test::BuildMixedRawImage(stream, modes);
    test::TempDir dir;
    test::WriteBytes(dir / "disc.bin", bin);
    std::ofstream(dir / "disc.cue")
        << "FILE \"disc.bin\" BINARY\n  TRACK 01 " << (modes == "2" ? "MODE2/2352" : "MODE1/2352")
        << "\n    INDEX 01 00:00:00\n";
    const std::string chd = dir / "disc.chd";
    ASSERT_TRUE(test::Chdman("createcd -i '" + (dir / "disc.cue") + "' -o '" + chd + "' -f"));

    const std::vector<test::ReferenceFind> expected =
        test::ReferenceScan(Container{bin.data(), bin.size(), true});
    ASSERT_GE(expected.size(), 70u);
    for (uint64_t piece : {3 * sector::kSize, uint64_t{4099}, uint64_t{0}}) {
      SCOPED_TRACE("pieces of " + std::to_string(piece));
      ScanOptions options{dir.path(), false, false};
      options.bufferBytes = piece;
      ResultLists lists;
      test::RecordingSink sink;
      ASSERT_EQ(ScanPass(chd, options, lists, sink), PassResult::kScanned);
      ASSERT_EQ(sink.rows.size(), expected.size());
      test::ExpectRowsAsReference(sink.rows, expected);
    }
  }
}

}  // namespace
}  // namespace zp
