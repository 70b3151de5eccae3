#include "scan/offset_loop.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zp {

namespace {

// True when the eight id and flag bytes from p lie in one piece, that is no
// payload end falls on p + 1 .. p + 7.
bool IdFlagsContiguous(const Container& c, uint64_t p) {
  if (!c.raw) return true;
  const uint64_t r = p % sector::kSize;
  const uint64_t end = PayloadStart(c, p - r) + sector::kPayloadSize - (p - r);
  return !(r < end && r + tim::kIdFlagsSize - 1 >= end);
}

bool ReservedZero(const TimHeader& h) {
  return (h.reserved1 | h.reserved2 | h.reserved3 | h.reserved4 | h.reserved5) == 0;
}

bool LengthMustMatch(uint8_t mode) {
  return mode == 0 || mode == 1 || mode == 4 || mode == 12;
}

// The first position p from `from` on, with p + 35 <= to, that may start a
// header: byte 0x10, then 0 or 1, then two zeros. `to` when there is none
// among the positions it looks at; it stops looking where fewer than 35
// bytes remain, which the caller examines one by one.
#if defined(__x86_64__)
bool HaveAvx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}

__attribute__((target("avx2"))) uint64_t NextLikelyHeaderAvx2(const uint8_t* data, uint64_t from,
                                                              uint64_t to) {
  const __m256i id = _mm256_set1_epi8(static_cast<char>(tim::kId));
  const __m256i notVersion = _mm256_set1_epi8(static_cast<char>(0xFE));
  const __m256i zero = _mm256_setzero_si256();
  for (; from + 35 <= to; from += 32) {
    const uint8_t* p = data + from;
    __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    __m256i b2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2));
    __m256i b3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 3));
    __m256i rest = _mm256_or_si256(_mm256_and_si256(b1, notVersion), _mm256_or_si256(b2, b3));
    __m256i hit = _mm256_and_si256(_mm256_cmpeq_epi8(b0, id), _mm256_cmpeq_epi8(rest, zero));
    uint32_t mask = static_cast<uint32_t>(_mm256_movemask_epi8(hit));
    if (mask != 0) return from + static_cast<uint64_t>(__builtin_ctz(mask));
  }
  return from;
}
#endif

#if defined(__SSE2__)
uint64_t NextLikelyHeaderSse2(const uint8_t* data, uint64_t from, uint64_t to) {
  const __m128i id = _mm_set1_epi8(static_cast<char>(tim::kId));
  const __m128i notVersion = _mm_set1_epi8(static_cast<char>(0xFE));
  const __m128i zero = _mm_setzero_si128();
  for (; from + 35 <= to; from += 16) {
    const uint8_t* p = data + from;
    __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
    __m128i b3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3));
    __m128i rest = _mm_or_si128(_mm_and_si128(b1, notVersion), _mm_or_si128(b2, b3));
    __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(b0, id), _mm_cmpeq_epi8(rest, zero));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (mask != 0) return from + static_cast<uint64_t>(__builtin_ctz(mask));
  }
  return from;
}
#endif

VectorFilter gFilter = VectorFilter::kBest;

// The filter `filter` stands for here: the best one is AVX2 where the
// processor has it, else SSE2.
VectorFilter Resolved(VectorFilter filter) {
  if (filter != VectorFilter::kBest) return filter;
  return VectorFilterAvailable(VectorFilter::kAvx2) ? VectorFilter::kAvx2 : VectorFilter::kSse2;
}

// Returns the next likely header position, or the position from which the
// caller must go on byte by byte (fewer than 35 bytes left).
uint64_t NextLikelyHeader(const uint8_t* data, uint64_t from, uint64_t to) {
  return NextLikelyHeaderWith(gFilter, data, from, to);
}

}  // namespace

bool VectorFilterAvailable(VectorFilter filter) {
  switch (filter) {
    case VectorFilter::kBest:
    case VectorFilter::kNone:
      return true;
    case VectorFilter::kSse2:
#if defined(__SSE2__)
      return true;
#else
      return false;
#endif
    case VectorFilter::kAvx2:
#if defined(__x86_64__)
      return HaveAvx2();
#else
      return false;
#endif
  }
  return false;
}

uint64_t NextLikelyHeaderWith(VectorFilter filter, const uint8_t* data, uint64_t from,
                              uint64_t to) {
  switch (Resolved(filter)) {
#if defined(__x86_64__)
    case VectorFilter::kAvx2:
      return NextLikelyHeaderAvx2(data, from, to);
#endif
#if defined(__SSE2__)
    case VectorFilter::kSse2:
      return NextLikelyHeaderSse2(data, from, to);
#endif
    default:
      return from;
  }
}

void SetVectorFilter(VectorFilter filter) {
  gFilter = filter;
}

namespace {

// The per-position test under the strict header rule (kLenient false) or the
// lenient one, which reads only the low four bits of the flag word. One
// template, so the strict test stays exactly what it is.
template <bool kLenient>
bool Examine(const Container& c, uint64_t p, TimHeader& h) {
  if (p >= c.size || ByteAt(c, p) != tim::kId) return false;
  // Most 0x10 bytes fail on the bytes right after them; check those in place
  // when no sector gap interrupts them and they are at hand. The full reading
  // below decides.
  if (c.Holds(p, tim::kIdFlagsSize) && IdFlagsContiguous(c, p)) {
    const uint8_t* b = c.At(p);
    if (kLenient) {
      if (b[1] > 1 || (b[2] | b[3]) != 0 || !IsTimMode(b[4] & tim::kModeBits)) return false;
    } else {
      if (b[1] > 1 || (b[2] | b[3] | b[5] | b[6] | b[7]) != 0 || !IsTimMode(b[4])) return false;
    }
  }
  h = TimHeader{};
  uint64_t cursor = p;
  ReadHeaderBlock(h, c, cursor, HeaderBlock::kIdFlags);
  if (kLenient) KeepModeBits(h);
  if (h.id != tim::kId || h.version > 1 || !IsTimMode(h.mode)) return false;
  if (ModeHasClut(h.mode)) {
    ReadHeaderBlock(h, c, cursor, HeaderBlock::kClut);
    if (h.clutColours == 0 || h.clutCount == 0 || h.clutColours > tim::kMaxClutColours ||
        h.clutCount > tim::kMaxClutCount)
      return false;
    cursor = SkipStreamBytes(c, cursor, 2 * ClutWords(h));
  }
  ReadHeaderBlock(h, c, cursor, HeaderBlock::kImage);
  if (h.imageWidth == 0 || h.imageHeight == 0) return false;
  SetWidthFromMode(h);
  if (h.widthPixels == 0) return false;
  if (h.imageWidth > tim::kMaxImageWidth || h.imageHeight > tim::kMaxImageHeight) return false;
  if (EntrySize(h) > c.size) return false;
  if (kLenient ? (h.reserved1 | h.reserved2) != 0 : !ReservedZero(h)) return false;
  if (LengthMustMatch(h.mode) && h.imageLength != ExpectedImageLength(h)) return false;
  h.kind = kKindNone;
  SetKindFromMode(h);
  return true;
}

}  // namespace

bool ExamineCandidate(const Container& c, uint64_t p, TimHeader& h, bool lenient) {
  return lenient ? Examine<true>(c, p, h) : Examine<false>(c, p, h);
}

OffsetLoop::OffsetLoop(const Container& c, bool lenient)
    : c_(c), lenient_(lenient), lead_(c.raw ? CursorStep(c, 0) : 0) {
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

uint64_t OffsetLoop::IndexLimit(uint64_t pos) const {
  if (!c_.raw) return pos;
  return pos > lead_ ? pos - lead_ : 0;
}

bool OffsetLoop::Found(uint64_t p, LoopFind& find) {
  // Inside a run of contiguous positions, index i examines position i, or
  // lead + i in a raw image.
  find.offset = p;
  find.index = p - lead_;
  next_ = p + 1;
  return true;
}

bool OffsetLoop::ScanRun(uint64_t from, uint64_t to, LoopFind& find) {
  to = std::min(to, c_.size);
  // Positions outside the bytes at hand (next to a skipped hole) are looked
  // at one by one; the readers fetch what they need.
  uint64_t windowFrom = std::max(from, c_.base);
  uint64_t windowTo = std::min(to, c_.end);
  if (windowFrom >= windowTo) return ScanOneByOne(from, to, find);
  if (from < windowFrom && ScanOneByOne(from, windowFrom, find)) return true;
  if (ScanWindow(windowFrom, windowTo, find)) return true;
  return windowTo < to && ScanOneByOne(windowTo, to, find);
}

bool OffsetLoop::ScanOneByOne(uint64_t from, uint64_t to, LoopFind& find) {
  for (uint64_t p = from; p < to; ++p) {
    if (ExamineCandidate(c_, p, find.header, lenient_)) return Found(p, find);
  }
  return false;
}

bool OffsetLoop::ScanWindow(uint64_t from, uint64_t to, LoopFind& find) {
  // Window-relative from here on: the run's bytes are contiguous and at
  // hand, so the bytes the vector filter looks at are the header bytes the
  // full test reads: every position it passes over would fail that test.
  const uint64_t base = c_.base;
  const uint8_t* data = c_.data;
  from -= base;
  to -= base;
  while (from + 35 <= to) {
    uint64_t p = NextLikelyHeader(data, from, to);
    if (p + 35 > to) {
      from = p;
      break;
    }
    if (ExamineCandidate(c_, base + p, find.header, lenient_)) return Found(base + p, find);
    from = p + 1;
  }
  while (from < to) {
    const void* hit = std::memchr(data + from, tim::kId, static_cast<size_t>(to - from));
    if (hit == nullptr) return false;
    uint64_t p = static_cast<uint64_t>(static_cast<const uint8_t*>(hit) - data);
    if (ExamineCandidate(c_, base + p, find.header, lenient_)) return Found(base + p, find);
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
    const uint64_t x = lead_ + next_;
    const uint64_t start = x - x % sector::kSize;
    // This sector's payload end, by its mode byte.
    const uint64_t end = PayloadStart(c_, start) + sector::kPayloadSize;
    if (x == end) {
      // This index lands on the next payload start.
      uint64_t p = PayloadStart(c_, start + sector::kSize);
      const uint64_t index = next_++;
      if (ExamineCandidate(c_, p, find.header, lenient_)) {
        find.offset = p;
        find.index = index;
        next_ = p + 1;
        return true;
      }
      continue;
    }
    // Indices up to the next payload end map to contiguous positions.
    const uint64_t runTo =
        x < end ? end : PayloadStart(c_, start + sector::kSize) + sector::kPayloadSize;
    uint64_t runEnd = std::min(limit, next_ + (runTo - x));
    if (ScanRun(x, lead_ + runEnd, find)) return true;
    next_ = runEnd;
  }
  return false;
}

}  // namespace zp
