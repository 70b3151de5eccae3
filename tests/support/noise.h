// Pseudo-random bytes with no TIM in them, and numbers as upper-case hex
// text, for the tests that name finds as an emulator names its dumps.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zp::test {

// `v` in upper-case hexadecimal, zero-padded to `digits`.
inline std::string UpperHex(uint64_t v, int digits) {
  char b[40];
  std::snprintf(b, sizeof b, "%0*llX", digits, static_cast<unsigned long long>(v));
  return b;
}

// `n` pseudo-random bytes, the same for the same seed, without 0x10 (a
// TIM's id), so no TIM hides in them.
inline std::vector<uint8_t> NoiseBytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> out(n);
  for (uint8_t& b : out) {
    seed = seed * 1103515245u + 12345u;
    b = uint8_t(seed >> 16);
    if (b == 0x10) b = 0x11;
  }
  return out;
}

// The little-endian 16-bit words of `bytes` (an odd last byte is left out).
inline std::vector<uint16_t> LeWords(const std::vector<uint8_t>& bytes) {
  std::vector<uint16_t> w(bytes.size() / 2);
  for (size_t i = 0; i < w.size(); ++i) w[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return w;
}

// `n` words of the noise of NoiseBytes.
inline std::vector<uint16_t> NoiseWords(size_t n, uint32_t seed) {
  return LeWords(NoiseBytes(2 * n, seed));
}

}  // namespace zp::test
