#include "scan/crc32_clmul.h"

#include <immintrin.h>

namespace zp {

namespace {

// Constants for the reflected polynomial 0xEDB88320: for a fold distance of
// D bits x^(D + 32) mod P (Lo) and x^(D - 32) mod P (Hi), bit-reflected and
// shifted left by one, for D = 2048, 512 and 128; the 64-to-32-bit fold; and
// the Barrett reduction (mu, P).
constexpr uint64_t kFold2048Lo = 0x11542778a;
constexpr uint64_t kFold2048Hi = 0x1322d1430;
constexpr uint64_t kFold512Lo = 0x154442bd4;
constexpr uint64_t kFold512Hi = 0x1c6e41596;
constexpr uint64_t kFold128Lo = 0x1751997d0;
constexpr uint64_t kFold128Hi = 0x0ccaa009e;
constexpr uint64_t kFold64 = 0x163cd6124;
constexpr uint64_t kPoly = 0x1db710641;
constexpr uint64_t kMu = 0x1f7011641;
// Inputs from this size on start with the 512-bit fold where the processor
// has it.
constexpr size_t kWideMinimum = 512;

__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
  __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

__attribute__((target("vpclmulqdq,avx512f"))) inline __m512i Fold(__m512i x, __m512i k,
                                                                  __m512i next) {
  __m512i lo = _mm512_clmulepi64_epi128(x, k, 0x00);
  __m512i hi = _mm512_clmulepi64_epi128(x, k, 0x11);
  return _mm512_ternarylogic_epi64(lo, hi, next, 0x96);  // lo ^ hi ^ next
}

__attribute__((target("vpclmulqdq,avx512f"))) inline __m512i Load512(const uint8_t* p) {
  return _mm512_loadu_si512(p);
}

__attribute__((target("vpclmulqdq,avx512f"))) inline __m512i Both(uint64_t lo, uint64_t hi) {
  const auto l = static_cast<long long>(lo);
  const auto h = static_cast<long long>(hi);
  return _mm512_set_epi64(h, l, h, l, h, l, h, l);
}

bool WideFoldAvailable() {
  static const bool available =
      __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx512f");
  return available;
}

// The start of the fold with 512-bit registers, 256 bytes at a time: the 16
// lanes of 128 bits of four registers each fold 2048 bits ahead. The four
// registers are then folded onto the last one, whose four lanes are the
// lanes `x` of the 64-byte fold after the bytes consumed. `size` at least
// 256.
__attribute__((target("vpclmulqdq,avx512f"))) void WideFold(uint32_t reg, const uint8_t*& p,
                                                            size_t& size, __m128i x[4]) {
  __m512i z0 = _mm512_xor_si512(Load512(p), _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, reg));
  __m512i z1 = Load512(p + 64);
  __m512i z2 = Load512(p + 128);
  __m512i z3 = Load512(p + 192);
  p += 256;
  size -= 256;
  const __m512i k2048 = Both(kFold2048Lo, kFold2048Hi);
  while (size >= 256) {
    z0 = Fold(z0, k2048, Load512(p));
    z1 = Fold(z1, k2048, Load512(p + 64));
    z2 = Fold(z2, k2048, Load512(p + 128));
    z3 = Fold(z3, k2048, Load512(p + 192));
    p += 256;
    size -= 256;
  }
  const __m512i k512 = Both(kFold512Lo, kFold512Hi);
  z0 = Fold(z0, k512, z1);
  z0 = Fold(z0, k512, z2);
  z0 = Fold(z0, k512, z3);
  _mm512_storeu_si512(x, z0);
}

}  // namespace

bool WideClmulCrcAvailable() {
  return ClmulCrcAvailable() && WideFoldAvailable();
}

bool ClmulCrcAvailable() {
  static const bool available =
      __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return available;
}

__attribute__((target("pclmul,sse4.1"))) uint32_t ClmulCrcFold(uint32_t reg, const uint8_t* p,
                                                               size_t size, bool allowWide) {
  __m128i x1, x2, x3, x4;
  if (allowWide && size >= kWideMinimum && WideFoldAvailable()) {
    __m128i x[4];
    WideFold(reg, p, size, x);
    x1 = x[0];
    x2 = x[1];
    x3 = x[2];
    x4 = x[3];
  } else {
    x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
    x2 = Load(p + 16);
    x3 = Load(p + 32);
    x4 = Load(p + 48);
    p += 64;
    size -= 64;
  }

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
