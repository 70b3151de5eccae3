#include "core/ecc.h"

#include <cstring>

#include "core/container.h"
#include "core/edc.h"

namespace zp::ecc {

namespace {

// Offsets within the parity buffer (sector offset 12 on).
constexpr int kPOffset = 2064;
constexpr int kQOffset = 2236;
constexpr int kPColumns = 43;
constexpr int kPVectorLength = 24;
constexpr int kPRowStride = 86;
constexpr int kQDiagonals = 26;
constexpr int kQVectorLength = 43;
constexpr int kQRowStride = 88;
constexpr int kQWrap = 2236;

struct Gf {
  std::array<uint8_t, 256> exp{};
  std::array<uint8_t, 256> log{};
  constexpr Gf() {
    uint32_t x = 1;
    for (int i = 0; i < 255; ++i) {
      exp[i] = static_cast<uint8_t>(x);
      log[x] = static_cast<uint8_t>(i);
      x <<= 1;
      if (x & 0x100) x ^= 0x11D;
    }
    exp[255] = exp[0];
  }
  constexpr uint8_t Mul(uint8_t a, uint8_t b) const {
    if (a == 0 || b == 0) return 0;
    return exp[(log[a] + log[b]) % 255];
  }
  constexpr uint8_t Div(uint8_t a, uint8_t b) const {
    if (a == 0) return 0;
    return exp[(log[a] + 255 - log[b]) % 255];
  }
};

using Table = std::array<std::array<uint16_t, 256>, kParityRows>;

constexpr Table MakeTable() {
  Gf gf;
  Table t{};
  for (int r = 0; r < kParityRows; ++r) {
    int e = 44 - r;
    // (1 + a^e) / (1 + a), a = 2.
    uint8_t factor = gf.Div(static_cast<uint8_t>(1 ^ gf.exp[e % 255]), static_cast<uint8_t>(1 ^ 2));
    for (int v = 0; v < 256; ++v) {
      uint8_t p0 = gf.Mul(static_cast<uint8_t>(v), factor);
      uint8_t p1 = static_cast<uint8_t>(v ^ p0);
      t[r][v] = static_cast<uint16_t>((p0 << 8) | p1);
    }
  }
  return t;
}

constexpr Table kTable = MakeTable();

}  // namespace

const Table& ParityTable() {
  return kTable;
}

void ComputeP(uint8_t* b) {
  for (int j = 0; j < kPColumns; ++j) {
    uint16_t a = 0, c = 0;
    for (int k = 0; k < kPVectorLength; ++k) {
      const auto& row = kTable[19 + k];
      a ^= row[b[2 * j + kPRowStride * k]];
      c ^= row[b[2 * j + kPRowStride * k + 1]];
    }
    b[kPOffset + 2 * j] = static_cast<uint8_t>(a >> 8);
    b[kPOffset + 2 * j + 1] = static_cast<uint8_t>(c >> 8);
    b[kPOffset + kPRowStride + 2 * j] = static_cast<uint8_t>(a);
    b[kPOffset + kPRowStride + 2 * j + 1] = static_cast<uint8_t>(c);
  }
}

void ComputeQ(uint8_t* b) {
  for (int i = 0; i < kQDiagonals; ++i) {
    uint16_t a = 0, c = 0;
    int q = kPRowStride * i;
    for (int k = 0; k < kQVectorLength; ++k) {
      a ^= kTable[k][b[q]];
      c ^= kTable[k][b[q + 1]];
      q += kQRowStride;
      if (q >= kQWrap) q -= kQWrap;
    }
    b[kQOffset + 2 * i] = static_cast<uint8_t>(a >> 8);
    b[kQOffset + 2 * i + 1] = static_cast<uint8_t>(c >> 8);
    b[kQOffset + 2 * kQDiagonals + 2 * i] = static_cast<uint8_t>(a);
    b[kQOffset + 2 * kQDiagonals + 2 * i + 1] = static_cast<uint8_t>(c);
  }
}

void RegenerateSector(uint8_t* s) {
  uint8_t header[4];
  std::memcpy(header, s + sector::kHeaderOffset, 4);
  std::memset(s + sector::kHeaderOffset, 0, 4);
  uint32_t e =
      edc::Compute(s + sector::kSubheaderOffset, sector::kEdcOffset - sector::kSubheaderOffset);
  StoreLe32(s + sector::kEdcOffset, e);
  ComputeP(s + sector::kHeaderOffset);
  ComputeQ(s + sector::kHeaderOffset);
  std::memcpy(s + sector::kHeaderOffset, header, 4);
}

bool Form1SectorValid(const uint8_t* s) {
  uint8_t copy[sector::kSize];
  std::memcpy(copy, s, sector::kSize);
  RegenerateSector(copy);
  return std::memcmp(copy + sector::kEdcOffset, s + sector::kEdcOffset,
                     sector::kSize - sector::kEdcOffset) == 0;
}

}  // namespace zp::ecc
