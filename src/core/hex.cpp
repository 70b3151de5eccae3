/*
 * Formats unsigned numbers as upper-case zero-padded hexadecimal, and offsets as that hex followed
 * by the decimal value.
 */
#include "core/hex.h"

#include <cstdio>

namespace zp {

std::string Hex(uint64_t value, int digits) {
  char buf[24];
  // The width is clamped to 1..16; sixteen digits hold any 64-bit value, so buf always fits them.
  int n = std::snprintf(buf, sizeof buf, "%0*llX",
                        digits < 1    ? 1
                        : digits > 16 ? 16
                                      : digits,
                        static_cast<unsigned long long>(value));
  return std::string(buf, static_cast<size_t>(n));
}

std::string OffsetText(uint64_t offset) {
  return "0x" + Hex(offset, 8) + " (" + std::to_string(offset) + ")";
}

}  // namespace zp
