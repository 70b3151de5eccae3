/*
 * Builds CD-ROM P and Q parity from one constexpr table that holds each byte value's share of the
 * two parity symbols at each codeword position. ComputeP and ComputeQ XOR those shares along
 * columns and diagonals. Regeneration computes the EDC first, then P, then Q, because P covers the
 * EDC and Q covers P; the validity checks regenerate a copy and compare it with the original.
 */
#include "core/ecc.h"

#include <cstring>

#include "core/container.h"
#include "core/edc.h"

namespace zp::ecc {

namespace {

// Row r of the table is vector position r of a 45-symbol Q codeword (43
// data symbols and 2 parity bytes): exponent 44 - r. A P codeword is 26
// symbols long, so its 24 data symbols use the table's last 24 rows.
constexpr int kQCodewordLength = sector::kQDataSymbols + 2;
constexpr int kPFirstRow = sector::kQDataSymbols - sector::kPDataRows;

// Log and antilog tables of GF(2^8), built by repeated doubling with generator 2. log[0] is never
// set, so Mul returns 0 for any zero operand and Div for a zero dividend before looking it up.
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
    // Row 0 gets exponent 44 and row 42 gets exponent 2; positions 1 and 0 hold p0 and p1. Solving
    // v + p0 + p1 = 0 and v·a^e + p0·a + p1 = 0 gives these p0 and p1.
    int e = kQCodewordLength - 1 - r;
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
  for (int j = 0; j < sector::kParityColumnPairs; ++j) {
    uint16_t a = 0, c = 0;
    for (int k = 0; k < sector::kPDataRows; ++k) {
      const auto& row = kTable[kPFirstRow + k];
      // Even and odd bytes form two separate codes, so a and c run side by side. The parity is
      // linear, so XORing each symbol's table entry gives the whole parity.
      a ^= row[b[2 * j + sector::kParityRowBytes * k]];
      c ^= row[b[2 * j + sector::kParityRowBytes * k + 1]];
    }
    b[sector::kPParity + 2 * j] = static_cast<uint8_t>(a >> 8);
    b[sector::kPParity + 2 * j + 1] = static_cast<uint8_t>(c >> 8);
    // p0 goes to the first P row and p1 to the next one, kParityRowBytes later.
    b[sector::kPParity + sector::kParityRowBytes + 2 * j] = static_cast<uint8_t>(a);
    b[sector::kPParity + sector::kParityRowBytes + 2 * j + 1] = static_cast<uint8_t>(c);
  }
}

void ComputeQ(uint8_t* b) {
  for (int i = 0; i < sector::kQCodewords; ++i) {
    uint16_t a = 0, c = 0;
    int q = sector::kParityRowBytes * i;
    for (int k = 0; k < sector::kQDataSymbols; ++k) {
      a ^= kTable[k][b[q]];
      c ^= kTable[k][b[q + 1]];
      q += sector::kQStep;
      // Q codewords run diagonally through the data and P area and wrap back at kQParity, which is
      // why Q must follow ComputeP.
      if (q >= sector::kQParity) q -= sector::kQParity;
    }
    b[sector::kQParity + 2 * i] = static_cast<uint8_t>(a >> 8);
    b[sector::kQParity + 2 * i + 1] = static_cast<uint8_t>(c >> 8);
    b[sector::kQParity1 + 2 * i] = static_cast<uint8_t>(a);
    b[sector::kQParity1 + 2 * i + 1] = static_cast<uint8_t>(c);
  }
}

void RegenerateSector(uint8_t* s) {
  uint8_t header[sector::kHeaderSize];
  std::memcpy(header, s + sector::kHeaderOffset, sector::kHeaderSize);
  // Mode 2 Form 1 parity counts the header as zero, so the header is cleared for the EDC, P and Q
  // and copied back afterwards.
  std::memset(s + sector::kHeaderOffset, 0, sector::kHeaderSize);
  uint32_t e = edc::Compute(s + sector::kSubheaderOffset, sector::kForm1EdcLength);
  StoreLe32(s + sector::kEdcOffset, e);
  ComputeP(s + sector::kHeaderOffset);
  ComputeQ(s + sector::kHeaderOffset);
  std::memcpy(s + sector::kHeaderOffset, header, sector::kHeaderSize);
}

bool Form1SectorValid(const uint8_t* s) {
  uint8_t copy[sector::kSize];
  std::memcpy(copy, s, sector::kSize);
  RegenerateSector(copy);
  return std::memcmp(copy + sector::kEdcOffset, s + sector::kEdcOffset,
                     sector::kSize - sector::kEdcOffset) == 0;
}

void RegenerateMode1Sector(uint8_t* s) {
  StoreLe32(s + sector::kMode1EdcOffset, edc::Compute(s, sector::kMode1EdcLength));
  // The zero bytes are cleared before P, which covers them, so a sector with nonzero filler fails
  // Mode1SectorValid.
  std::memset(s + sector::kMode1ZeroOffset, 0, sector::kMode1ZeroSize);
  ComputeP(s + sector::kHeaderOffset);
  ComputeQ(s + sector::kHeaderOffset);
}

bool Mode1SectorValid(const uint8_t* s) {
  uint8_t copy[sector::kSize];
  std::memcpy(copy, s, sector::kSize);
  RegenerateMode1Sector(copy);
  return std::memcmp(copy + sector::kMode1EdcOffset, s + sector::kMode1EdcOffset,
                     sector::kSize - sector::kMode1EdcOffset) == 0;
}

bool RegenerateDataSector(uint8_t* s) {
  if (sector::IsMode1(s)) {
    RegenerateMode1Sector(s);
    return true;
  }
  if (!sector::IsMode2Form1(s)) return false;
  RegenerateSector(s);
  return true;
}

}  // namespace zp::ecc
