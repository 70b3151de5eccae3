/*
 * A table-driven reflected CRC: MakeTable does the eight bit steps for each byte value once, and
 * Update folds each byte in with one lookup and a shift. Feeding the bytes in pieces, in order,
 * gives the same result as one Compute.
 */
#include "core/edc.h"

namespace zp::edc {

namespace {

constexpr uint32_t kReversedPoly = 0xD8018001;

constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i;
    for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (r >> 1) ^ kReversedPoly : r >> 1;
    t[i] = r;
  }
  return t;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

const std::array<uint32_t, 256>& Table() {
  return kTable;
}

uint32_t Update(uint32_t edc, const uint8_t* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) edc = kTable[(edc ^ bytes[i]) & 0xFF] ^ (edc >> 8);
  return edc;
}

}  // namespace zp::edc
