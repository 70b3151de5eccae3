#include "support/sector_reference.h"

#include <cstring>

namespace zp::test {

namespace {

uint8_t GfMul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  while (b) {
    if (b & 1) r ^= a;
    bool carry = a & 0x80;
    a = static_cast<uint8_t>(a << 1);
    if (carry) a ^= 0x1D;  // x^8 = x^4 + x^3 + x^2 + 1
    b >>= 1;
  }
  return r;
}

uint8_t GfPow2(int e) {
  uint8_t r = 1;
  for (int i = 0; i < e; ++i) r = GfMul(r, 2);
  return r;
}

// A codeword c[0..n-1] of the RS code used by the CD (two check symbols at
// the end) satisfies sum c[i] = 0 and sum c[i] * a^(n-1-i) = 0.
bool CodewordOk(const uint8_t* c, int n) {
  uint8_t s0 = 0, s1 = 0;
  for (int i = 0; i < n; ++i) {
    s0 ^= c[i];
    s1 ^= GfMul(c[i], GfPow2(n - 1 - i));
  }
  return s0 == 0 && s1 == 0;
}

}  // namespace

uint32_t ReferenceEdc(const uint8_t* bytes, size_t length) {
  uint32_t r = 0;
  for (size_t i = 0; i < length; ++i) {
    r ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (r >> 1) ^ 0xD8018001u : r >> 1;
  }
  return r;
}

namespace {

uint32_t StoredLe32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Every P and Q codeword of the 2340 bytes from offset 12 holds, the header
// counted as zero when `zeroHeader`.
bool ParityValid(const uint8_t* sector, bool zeroHeader) {
  uint8_t b[2340];
  std::memcpy(b, sector + 12, 2340);
  if (zeroHeader) std::memset(b, 0, 4);
  // Two byte planes: even and odd bytes of the buffer form 1170-symbol planes.
  for (int plane = 0; plane < 2; ++plane) {
    auto sym = [&](int n) { return b[2 * n + plane]; };
    // P: 43 columns of 26 symbols (24 data + 2 parity), stride 43.
    for (int col = 0; col < 43; ++col) {
      uint8_t c[26];
      for (int k = 0; k < 26; ++k) c[k] = sym(col + 43 * k);
      if (!CodewordOk(c, 26)) return false;
    }
    // Q: 26 diagonals of 45 symbols (43 data + 2 parity).
    for (int d = 0; d < 26; ++d) {
      uint8_t c[45];
      for (int k = 0; k < 43; ++k) c[k] = sym((43 * d + 44 * k) % 1118);
      c[43] = sym(1118 + d);
      c[44] = sym(1118 + 26 + d);
      if (!CodewordOk(c, 45)) return false;
    }
  }
  return true;
}

}  // namespace

bool ReferenceForm1Valid(const uint8_t* sector) {
  if (ReferenceEdc(sector + 16, 2056) != StoredLe32(sector + 2072)) return false;
  return ParityValid(sector, true);
}

bool ReferenceMode1Valid(const uint8_t* sector) {
  if (ReferenceEdc(sector, 2064) != StoredLe32(sector + 2064)) return false;
  for (int i = 2068; i < 2076; ++i)
    if (sector[i] != 0) return false;
  return ParityValid(sector, false);
}

}  // namespace zp::test
