#include "scan/offset_loop.h"

#include <algorithm>
#include <cstring>

namespace zp {

namespace {

// True when the eight id and flag bytes from p lie in one piece, that is no
// payload end falls on p + 1 .. p + 7.
bool IdFlagsContiguous(bool raw, uint64_t p) {
  if (!raw) return true;
  uint64_t r = p % sector::kSize;
  return !(r < sector::kPayloadEnd && r + tim::kIdFlagsSize - 1 >= sector::kPayloadEnd);
}

bool ReservedZero(const TimHeader& h) {
  return (h.reserved1 | h.reserved2 | h.reserved3 | h.reserved4 | h.reserved5) == 0;
}

bool LengthMustMatch(uint8_t mode) {
  return mode == 0 || mode == 1 || mode == 4 || mode == 12;
}

}  // namespace

uint64_t SkipStreamBytes(bool raw, uint64_t cursor, uint64_t count) {
  if (!raw || count == 0) return cursor + count;
  cursor = CursorStep(raw, cursor);
  uint64_t r = cursor % sector::kSize;
  // Bytes read as data before the next payload end: the rest of this payload,
  // or for a gap position the rest of the gap and the whole next payload.
  uint64_t run =
      r < sector::kPayloadEnd ? sector::kPayloadEnd - r : sector::kSize + sector::kPayloadEnd - r;
  if (count <= run) return cursor + count;
  count -= run;
  uint64_t payload = cursor + run + sector::kGap;  // the next payload start
  uint64_t whole = (count - 1) / sector::kPayloadSize;
  return payload + whole * sector::kSize + (count - whole * sector::kPayloadSize);
}

bool ExamineCandidate(const Container& c, uint64_t p, TimHeader& h) {
  if (p >= c.size || c.data[p] != tim::kId) return false;
  // Most 0x10 bytes fail on the bytes right after them; check those in place
  // when no sector gap interrupts them. The full reading below decides.
  if (p + tim::kIdFlagsSize <= c.size && IdFlagsContiguous(c.raw, p)) {
    const uint8_t* b = c.data + p;
    if (b[1] > 1 || (b[2] | b[3] | b[5] | b[6] | b[7]) != 0 || !IsTimMode(b[4])) return false;
  }
  h = TimHeader{};
  uint64_t cursor = p;
  ReadHeaderBlock(h, c, cursor, HeaderBlock::kIdFlags);
  if (h.id != tim::kId || h.version > 1 || !IsTimMode(h.mode)) return false;
  if (ModeHasClut(h.mode)) {
    ReadHeaderBlock(h, c, cursor, HeaderBlock::kClut);
    if (h.clutColours == 0 || h.clutCount == 0 || h.clutColours > tim::kMaxClutColours ||
        h.clutCount > tim::kMaxClutCount)
      return false;
    cursor = SkipStreamBytes(c.raw, cursor, 2 * ClutWords(h));
  }
  ReadHeaderBlock(h, c, cursor, HeaderBlock::kImage);
  if (h.imageWidth == 0 || h.imageHeight == 0) return false;
  SetWidthFromMode(h);
  if (h.widthPixels == 0) return false;
  if (h.imageWidth > tim::kMaxImageWidth || h.imageHeight > tim::kMaxImageHeight) return false;
  if (EntrySize(h) > c.size) return false;
  if (!ReservedZero(h)) return false;
  if (LengthMustMatch(h.mode) && h.imageLength != ExpectedImageLength(h)) return false;
  h.kind = kKindNone;
  SetKindFromMode(h);
  return true;
}

OffsetLoop::OffsetLoop(const Container& c) : c_(c) {
  // Indices 0 .. size - 22: a container below the smallest TIM is not
  // examined at all.
  end_ = c.size >= tim::kMinEntrySize ? c.size - tim::kMinEntrySize + 1 : 0;
}

bool OffsetLoop::NextFind(uint64_t limit, LoopFind& find) {
  limit = std::min(limit, end_);
  if (next_ >= limit) return false;
  return c_.raw ? NextFindRaw(limit, find) : NextFindPlain(limit, find);
}

void OffsetLoop::SkipTo(uint64_t index) {
  if (index > next_) next_ = std::min(index, end_);
}

bool OffsetLoop::ScanRun(uint64_t from, uint64_t to, LoopFind& find) {
  to = std::min(to, c_.size);
  while (from < to) {
    const void* hit = std::memchr(c_.data + from, tim::kId, static_cast<size_t>(to - from));
    if (hit == nullptr) return false;
    uint64_t p = static_cast<uint64_t>(static_cast<const uint8_t*>(hit) - c_.data);
    if (ExamineCandidate(c_, p, find.header)) {
      find.offset = p;
      next_ = p + 1;
      return true;
    }
    from = p + 1;
  }
  return false;
}

bool OffsetLoop::NextFindPlain(uint64_t limit, LoopFind& find) {
  if (ScanRun(next_, limit, find)) return true;
  next_ = limit;
  return false;
}

bool OffsetLoop::NextFindRaw(uint64_t limit, LoopFind& find) {
  while (next_ < limit) {
    uint64_t x = sector::kPayloadOffset + next_;
    uint64_t r = x % sector::kSize;
    if (r == sector::kPayloadEnd) {
      // This index lands on the next payload start.
      uint64_t p = x + sector::kGap;
      ++next_;
      if (ExamineCandidate(c_, p, find.header)) {
        find.offset = p;
        next_ = p + 1;
        return true;
      }
      continue;
    }
    // Indices up to the next payload end map to contiguous positions.
    uint64_t untilEnd =
        r < sector::kPayloadEnd ? sector::kPayloadEnd - r : sector::kSize + sector::kPayloadEnd - r;
    uint64_t runEnd = std::min(limit, next_ + untilEnd);
    if (ScanRun(x, sector::kPayloadOffset + runEnd, find)) return true;
    next_ = runEnd;
  }
  return false;
}

}  // namespace zp
