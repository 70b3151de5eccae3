#include "scan/crc32_clmul.h"

#include <immintrin.h>

namespace zp {

namespace {

// Constants for the reflected polynomial 0xEDB88320: x^(k) mod P for the
// fold distances of 512 and 128 bits, the 64-to-32-bit fold, and the
// Barrett reduction (mu, P).
constexpr uint64_t kFold512Lo = 0x154442bd4;
constexpr uint64_t kFold512Hi = 0x1c6e41596;
constexpr uint64_t kFold128Lo = 0x1751997d0;
constexpr uint64_t kFold128Hi = 0x0ccaa009e;
constexpr uint64_t kFold64 = 0x163cd6124;
constexpr uint64_t kPoly = 0x1db710641;
constexpr uint64_t kMu = 0x1f7011641;

__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
  __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

}  // namespace

bool ClmulCrcAvailable() {
  static const bool available =
      __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return available;
}

__attribute__((target("pclmul,sse4.1"))) uint32_t ClmulCrcFold(uint32_t reg, const uint8_t* p,
                                                               size_t size) {
  __m128i x1 = Load(p);
  __m128i x2 = Load(p + 16);
  __m128i x3 = Load(p + 32);
  __m128i x4 = Load(p + 48);
  x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(reg)));
  p += 64;
  size -= 64;

  const __m128i k512 =
      _mm_set_epi64x(static_cast<long long>(kFold512Hi), static_cast<long long>(kFold512Lo));
  while (size >= 64) {
    x1 = Fold(x1, k512, Load(p));
    x2 = Fold(x2, k512, Load(p + 16));
    x3 = Fold(x3, k512, Load(p + 32));
    x4 = Fold(x4, k512, Load(p + 48));
    p += 64;
    size -= 64;
  }

  const __m128i k128 =
      _mm_set_epi64x(static_cast<long long>(kFold128Hi), static_cast<long long>(kFold128Lo));
  x1 = Fold(x1, k128, x2);
  x1 = Fold(x1, k128, x3);
  x1 = Fold(x1, k128, x4);
  while (size >= 16) {
    x1 = Fold(x1, k128, Load(p));
    p += 16;
    size -= 16;
  }

  // 128 to 64 bits: the low half times x^64 mod P onto the high half.
  __m128i t = _mm_clmulepi64_si128(k128, x1, 0x01);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), t);
  // 64 to 32 bits.
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
  __m128i x2b = _mm_srli_si128(x1, 4);
  x1 = _mm_and_si128(x1, mask32);
  x1 = _mm_clmulepi64_si128(x1, _mm_set_epi64x(0, static_cast<long long>(kFold64)), 0x00);
  x1 = _mm_xor_si128(x1, x2b);
  // Barrett reduction to the 32-bit remainder.
  const __m128i poly = _mm_set_epi64x(static_cast<long long>(kMu), static_cast<long long>(kPoly));
  __m128i keep = x1;
  x1 = _mm_and_si128(x1, mask32);
  x1 = _mm_clmulepi64_si128(x1, poly, 0x10);
  x1 = _mm_and_si128(x1, mask32);
  x1 = _mm_clmulepi64_si128(x1, poly, 0x00);
  x1 = _mm_xor_si128(x1, keep);
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

}  // namespace zp
