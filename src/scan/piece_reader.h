// Reading a container file front to back in pieces of a few reused buffers,
// with pread: no mapping, so memory does not grow with the file and a file
// that changes underneath gives a read failure. Holes of a sparse file are
// handed out as such, unread. Large files are read by a second thread that
// stays a few pieces ahead of the reader of the pieces.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/container.h"
#include "core/result.h"
#include "core/sector.h"
#include "core/work_progress.h"
#include "scan/file_holes.h"

namespace zp {

// The size of a piece unless told otherwise: whole raw sectors, small enough
// to stay in the processor's cache while the CRC and the offset loop go over
// it.
inline constexpr uint64_t kDefaultPieceBytes = 112 * sector::kSize;

struct ReadPiece {
  uint64_t begin = 0;
  uint64_t end = 0;  // exclusive
  bool hole = false;
  // heldEnd - begin bytes of the file (nullptr for a hole); valid until the
  // next call of Next().
  const uint8_t* bytes = nullptr;
  // The bytes run on past `end` up to here (from `end` on they are the next
  // piece's too): a CHD image's pieces carry the sectors after them, whose
  // mode bytes the offset loop looks at near the end of the piece and which
  // would otherwise be decoded a second time.
  uint64_t heldEnd = 0;
};

class PieceReader {
 public:
  // Reads positions [begin, end) (end 0: to the end of the file). `holes`
  // ascending; `pieceBytes` 0 means kDefaultPieceBytes. Reading ends early
  // when `progress` is cancelled. `ahead`: a large range is read by a second thread.
  PieceReader(ContainerFile& file, const std::vector<ByteRange>& holes, uint64_t pieceBytes,
              const WorkProgress& progress, uint64_t begin = 0, uint64_t end = 0,
              bool ahead = true);
  PieceReader(const PieceReader&) = delete;
  PieceReader& operator=(const PieceReader&) = delete;
  ~PieceReader();

  // The next piece in file order. False at the end of the file, after a
  // read failure (status()) and when a cancel ended the reading
  // (cancelled()).
  bool Next(ReadPiece& piece);
  const Status& status() const { return status_; }
  bool cancelled() const { return cancelled_; }

 private:
  struct Slot {
    uint64_t begin = 0;
    uint64_t end = 0;
    bool hole = false;
    uint64_t heldEnd = 0;
  };
  // Plans the piece that follows position `pos_`; false at the end.
  bool Plan(Slot& slot);
  // Fills `slot` into buffer `buffer`.
  Status Fill(const Slot& slot, std::vector<uint8_t>& buffer) const;
  void ReadAhead();

  ContainerFile& file_;
  // A CHD image's hunks are decoded ahead of the pieces by its own reader.
  std::unique_ptr<chd::BinReader> chd_;
  const std::vector<ByteRange>& holes_;
  uint64_t pieceBytes_;
  const WorkProgress& progress_;
  uint64_t pos_ = 0;
  uint64_t end_ = 0;
  size_t hole_ = 0;
  Status status_ = Status::Ok();
  bool cancelled_ = false;

  // Read-ahead: piece n goes to slot n % slots_.size().
  std::vector<Slot> slots_;
  std::vector<std::vector<uint8_t>> buffers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t produced_ = 0;  // pieces filled
  uint64_t taken_ = 0;     // pieces handed out
  bool done_ = false;      // no piece follows the produced ones
  bool cancel_ = false;
  Status aheadStatus_ = Status::Ok();
  bool aheadCancelled_ = false;
  std::thread thread_;
};

}  // namespace zp
