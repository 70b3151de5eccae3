// The CRC-32 of crc32.h with carry-less multiplication (PCLMULQDQ): the
// input is folded 64 bytes at a time (256 at a time in 512-bit registers
// where the processor has VPCLMULQDQ and AVX-512), then reduced to 32 bits
// (Gopal et al.,
// "Fast CRC Computation for Generic Polynomials Using PCLMULQDQ", Intel
// 2009). Gives exactly zlib's values, several times faster.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zp {

// True when this processor has PCLMULQDQ and SSE4.1.
bool ClmulCrcAvailable();
// True when it also has VPCLMULQDQ and AVX-512 for the 512-bit fold.
bool WideClmulCrcAvailable();

// The reflected CRC register (no pre- or post-inversion) after `size` bytes;
// `size` must be a multiple of 16 and at least 64. Only call when
// ClmulCrcAvailable(). With `allowWide`, long inputs are folded in 512-bit
// registers where WideClmulCrcAvailable().
uint32_t ClmulCrcFold(uint32_t reg, const uint8_t* bytes, size_t size, bool allowWide = true);

}  // namespace zp
