// An independent check of Mode 2 Form 1 and Mode 1 sectors for the tests, written from
// ECMA-130 with plain polynomial arithmetic: bitwise CRC for the EDC and
// GF(2^8) syndromes for the P and Q codewords. It shares no table with the
// production code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zp::test {

uint32_t ReferenceEdc(const uint8_t* bytes, size_t length);
// EDC at 2072 and every P and Q codeword (header counted as zero) hold.
bool ReferenceForm1Valid(const uint8_t* sector);
// EDC over bytes 0..2063 at 2064, zeros at 2068..2075, and every P and Q
// codeword with the header counted.
bool ReferenceMode1Valid(const uint8_t* sector);

}  // namespace zp::test
