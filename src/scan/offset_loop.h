// The offset loop: at every index i from 0 to size - 22 the scanner looks
// for a TIM header at the candidate position p(i), and after a find at p it
// goes on with the index p + 1.
//
//   plain file:       p(i) = i
//   raw sector image: p(i) = L + i, L the first payload byte (24, or 16
//                     when the first sector is a Mode 1 one), except that a
//                     position on the first byte after a payload (sector
//                     offset 2072, or 2064 in a Mode 1 sector) is moved on
//                     to the next payload start. Positions in the gaps are
//                     examined and read as data; a payload start is reached
//                     twice, and the L positions after a find are never
//                     examined.
//
// Most positions fail on their first byte, so instead of visiting every index
// the loop jumps from one 0x10 byte to the next with memchr over the runs of
// indices whose positions are contiguous, and examines only those. It makes
// exactly the finds, in exactly the order, of visiting every index.
#pragma once

#include <cstdint>

#include "core/container.h"
#include "core/tim.h"

namespace zp {

// The per-position test of the scanner. `p` must be a candidate position (in
// a raw image never on a payload end). On success `h` holds the header with
// its kind code and width in pixels. The lenient header rule reads only the
// low four bits of the flag word (KeepModeBits); bits 4-31 may hold
// anything. Every other test is the same under both rules.
bool ExamineCandidate(const Container& c, uint64_t p, TimHeader& h, bool lenient = false);

// The vector filter that skips positions which cannot start a header: the
// widest this processor has (the default), SSE2 only, or none (memchr alone),
// or AVX2 only. All give the same finds; the choice exists for the tests and
// benchmarks.
enum class VectorFilter { kBest, kSse2, kNone, kAvx2 };
void SetVectorFilter(VectorFilter filter);
// Whether this processor (and this build) has the filter.
bool VectorFilterAvailable(VectorFilter filter);

// The filter `filter` (which must be available) run once: the first
// position p from `from` on, with p + 35 <= to, that may start a header
// (byte 0x10, then 0 or 1, then two zeros); or a position from which the
// caller goes on one by one, where fewer than 35 bytes remain. No position
// before the one returned may start a header.
uint64_t NextLikelyHeaderWith(VectorFilter filter, const uint8_t* data, uint64_t from, uint64_t to);

struct LoopFind {
  uint64_t offset = 0;
  // The index that examined the offset: in a raw image a payload start is
  // examined by the index of the payload end before it, or by its own.
  uint64_t index = 0;
  TimHeader header;
};

class OffsetLoop {
 public:
  explicit OffsetLoop(const Container& c, bool lenient = false);

  // The next index to examine, and one past the last index.
  uint64_t next() const { return next_; }
  uint64_t end() const { return end_; }
  bool done() const { return next_ >= end_; }

  // Examines the indices from next() up to `limit` (exclusive) in order and
  // stops at the first find, after which next() is the find's offset + 1.
  // Returns false when the range held no find; next() is then `limit` (or
  // stays where it was when it already lay beyond).
  bool NextFind(uint64_t limit, LoopFind& find);

  // Moves on to `index` without examining the indices before it; only for
  // indices known to hold no find (positions in a hole of a sparse file).
  void SkipTo(uint64_t index);

  // Puts another window of the same container in place: the loop reads the
  // bytes of its next positions from it.
  void SetWindow(const Container& c) { c_ = c; }

  // The first index whose candidate position can lie at or after position
  // `pos`: the indices below it examine positions below `pos` only, apart
  // from a raw image's payload-end index, which reads its bytes wherever
  // they are.
  uint64_t IndexLimit(uint64_t pos) const;

 private:
  bool NextFindPlain(uint64_t limit, LoopFind& find);
  bool NextFindRaw(uint64_t limit, LoopFind& find);
  // Examines the 0x10 bytes of positions [from, to) in order.
  bool ScanRun(uint64_t from, uint64_t to, LoopFind& find);
  // The same for positions inside the window, with the vector filter.
  bool ScanWindow(uint64_t from, uint64_t to, LoopFind& find);
  // The same for positions outside it, one at a time.
  bool ScanOneByOne(uint64_t from, uint64_t to, LoopFind& find);
  // Records a find at position `p` of a contiguous run; true.
  bool Found(uint64_t p, LoopFind& find);

  Container c_;
  bool lenient_ = false;
  // The position index 0 examines: the first payload byte of a raw image
  // (24, or 16 when its first sector is a Mode 1 one), else 0.
  uint64_t lead_ = 0;
  uint64_t next_ = 0;
  uint64_t end_ = 0;
};

}  // namespace zp
