#include "scan/piece_reader.h"

#include <fcntl.h>

#include <algorithm>

#include "core/file_io.h"

namespace zp {

namespace {

// Buffers the second thread fills ahead of the reader of the pieces.
constexpr size_t kAheadSlots = 4;
// Files up to this many pieces are read on the calling thread.
constexpr uint64_t kAheadMinimumPieces = 4;
// So are files read in pieces smaller than this: a hand-over between the
// threads costs more than reading a small piece.
constexpr uint64_t kAheadMinimumPieceBytes = uint64_t{64} << 10;
// What a CHD image's piece carries past its end.
constexpr uint64_t kChdPieceMargin = 2 * sector::kSize;

}  // namespace

PieceReader::PieceReader(ContainerFile& file, const std::vector<ByteRange>& holes,
                         uint64_t pieceBytes, const WorkProgress& progress, uint64_t begin,
                         uint64_t end, bool ahead)
    : file_(file),
      holes_(holes),
      pieceBytes_(pieceBytes != 0 ? pieceBytes : kDefaultPieceBytes),
      progress_(progress),
      pos_(std::min(begin, file.size())),
      end_(end != 0 ? std::min(end, file.size()) : file.size()) {
  ::posix_fadvise(file_.fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
  if (file_.chd()) {
    chd_ = std::make_unique<chd::BinReader>(file_.chd(), file_.fd());
    chd_->StreamFrom(pos_, end_);
  }
  if (ahead && pieceBytes_ >= kAheadMinimumPieceBytes && end_ > pos_ &&
      (end_ - pos_) / pieceBytes_ > kAheadMinimumPieces) {
    slots_.resize(kAheadSlots);
    buffers_.resize(kAheadSlots);
    thread_ = std::thread([this] { ReadAhead(); });
  } else {
    buffers_.resize(1);
  }
}

PieceReader::~PieceReader() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      cancel_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
}

bool PieceReader::Plan(Slot& slot) {
  const uint64_t size = end_;
  while (hole_ < holes_.size() && holes_[hole_].end <= pos_) ++hole_;
  if (pos_ >= size) return false;
  if (hole_ < holes_.size() && holes_[hole_].begin <= pos_) {
    const uint64_t end = std::min(holes_[hole_].end, size);
    slot = {pos_, end, true, end};
  } else {
    uint64_t end = std::min(size, pos_ + pieceBytes_);
    if (hole_ < holes_.size()) end = std::min(end, holes_[hole_].begin);
    uint64_t heldEnd = end;
    if (chd_) {
      heldEnd = std::min(size, end + kChdPieceMargin);
      if (hole_ < holes_.size()) heldEnd = std::min(heldEnd, std::max(end, holes_[hole_].begin));
    }
    slot = {pos_, end, false, heldEnd};
  }
  pos_ = slot.end;
  return true;
}

Status PieceReader::Fill(const Slot& slot, std::vector<uint8_t>& buffer) const {
  if (slot.hole) return Status::Ok();
  buffer.resize(static_cast<size_t>(slot.heldEnd - slot.begin));
  if (chd_) return chd_->Read(slot.begin, buffer);
  return PreadExact(file_.fd(), buffer, slot.begin, file_.path(), kChangedWhileRead);
}

void PieceReader::ReadAhead() {
  for (uint64_t n = 0;; ++n) {
    {
      std::unique_lock lock(mutex_);
      // Piece n may go to its slot once the piece before in that slot has
      // been handed out and let go of (the one handed out last is in use).
      changed_.wait(lock, [&] { return cancel_ || n + 1 < taken_ + kAheadSlots; });
      if (cancel_) return;
    }
    Slot slot;
    bool more = !progress_.IsCancelled() && Plan(slot);
    Status s = more ? Fill(slot, buffers_[n % kAheadSlots]) : Status::Ok();
    {
      std::lock_guard lock(mutex_);
      if (!more) {
        aheadCancelled_ = pos_ < end_;
        done_ = true;
      } else if (!s) {
        aheadStatus_ = s;
        done_ = true;
      } else {
        slots_[n % kAheadSlots] = slot;
        produced_ = n + 1;
      }
    }
    changed_.notify_all();
    if (!more || !s) return;
  }
}

bool PieceReader::Next(ReadPiece& piece) {
  if (!status_ || cancelled_) return false;
  Slot slot;
  const uint8_t* bytes = nullptr;
  if (!thread_.joinable()) {
    if (progress_.IsCancelled()) {
      cancelled_ = pos_ < end_;
      return false;
    }
    if (!Plan(slot)) return false;
    status_ = Fill(slot, buffers_[0]);
    if (!status_) return false;
    bytes = buffers_[0].data();
  } else {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return produced_ > taken_ || done_; });
      if (produced_ == taken_) {
        status_ = aheadStatus_;
        cancelled_ = aheadCancelled_;
        return false;
      }
      size_t k = static_cast<size_t>(taken_ % kAheadSlots);
      slot = slots_[k];
      bytes = buffers_[k].data();
      ++taken_;
    }
    changed_.notify_all();
  }
  piece.begin = slot.begin;
  piece.end = slot.end;
  piece.hole = slot.hole;
  piece.bytes = slot.hole ? nullptr : bytes;
  piece.heldEnd = slot.heldEnd;
  return true;
}

}  // namespace zp
