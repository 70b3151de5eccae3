// The offset loop walked over a whole container file read in pieces, with
// the CRC of the bytes as they pass: on the calling thread, or for a large
// file whose bytes are in the page cache in two halves side by side, each
// read and walked by a thread of its own, that make exactly the finds of one
// walk in the same order.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/container.h"
#include "core/result.h"
#include "core/work_progress.h"
#include "scan/file_holes.h"
#include "scan/offset_loop.h"
#include "scan/scanner.h"

namespace zp {

// Where the finds of a walk go, in file order, on the calling thread.
class FindTaker {
 public:
  virtual ~FindTaker() = default;
  // A find; false ends the walk.
  virtual bool Take(const LoopFind& find) = 0;
  // Each multiple of kProgressInterval below the end index, in order, as
  // the walk passes that many indices.
  virtual void Progress(uint64_t index) = 0;
};

// How a walk over a whole file ended.
struct WalkOutcome {
  bool finished = true;          // every index was examined
  Status status = Status::Ok();  // a failed read
  uint32_t crc = 0;              // of the file, when it was wanted
};

// Walks the loop over every index of `file` (`holes` ascending, read as
// zeros and not examined; options.bufferBytes, .lenient and .secondHalfAt
// count). Ends early when `progress` is cancelled, on a failed read or when
// the taker says so.
WalkOutcome WalkFile(ContainerFile& file, const std::vector<ByteRange>& holes,
                     const ScanOptions& options, const WorkProgress& progress, bool crcWanted,
                     FindTaker& taker);

// The CRC of the whole file read in pieces (of a CHD image: of its own
// bytes, not of its BIN's), a large one in the page cache
// in two halves side by side, each read and summed by its own thread;
// nullopt when `progress` is cancelled.
// Fails when a read fails or the file's size changed.
Result<std::optional<uint32_t>> FileCrc(ContainerFile& file, const std::vector<ByteRange>& holes,
                                        const ScanOptions& options, const WorkProgress& progress);

}  // namespace zp
