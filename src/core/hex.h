// Hexadecimal numbers as the messages and the Info view show them.
#pragma once

#include <cstdint>
#include <string>

namespace zp {

// Upper-case digits, zero-padded to at least `digits`, without a prefix:
// Hex(0x1A, 4) is "001A", Hex(0x1A) is "1A".
std::string Hex(uint64_t value, int digits = 1);

}  // namespace zp
