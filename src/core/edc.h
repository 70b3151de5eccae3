// EDC of CD-ROM sectors (ECMA-130): a 32-bit CRC with the polynomial
// x^32 + x^31 + x^16 + x^15 + x^4 + x^3 + x + 1, bit-reversed (0xD8018001),
// initial value 0 and no final inversion.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zp::edc {

const std::array<uint32_t, 256>& Table();

// Running update, so callers can feed bytes in pieces.
uint32_t Update(uint32_t edc, const uint8_t* bytes, size_t length);
inline uint32_t Compute(const uint8_t* bytes, size_t length) {
  return Update(0, bytes, length);
}

}  // namespace zp::edc
