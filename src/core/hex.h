// Hexadecimal numbers as the messages and the Info view show them.
#pragma once

#include <cstdint>
#include <string>

namespace zp {

// Upper-case digits, zero-padded to at least `digits`, without a prefix:
// Hex(0x1A, 4) is "001A", Hex(0x1A) is "1A".
std::string Hex(uint64_t value, int digits = 1);

// An offset as the messages give it: as the lists show it, in hexadecimal,
// then in decimal in brackets: OffsetText(0x1C40) is "0x00001C40 (7232)".
std::string OffsetText(uint64_t offset);

}  // namespace zp
