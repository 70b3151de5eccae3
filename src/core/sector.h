// Layout of a raw 2352-byte CD-ROM XA Mode 2 sector (ECMA-130, CD-ROM XA):
// byte offsets in the sector, the header and subheader bytes that tell the
// mode and form, and the geometry of the P/Q parity of a Form 1 sector.
// Mode 1 sectors (ECMA-130) share the sync, header and parity geometry but
// carry their user data right after the header.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace zp::sector {

inline constexpr uint64_t kSize = 2352;
inline constexpr uint64_t kSyncSize = 12;      // 00 FF*10 00
inline constexpr uint64_t kHeaderOffset = 12;  // minute, second, frame (BCD), mode
inline constexpr uint64_t kHeaderSize = 4;
inline constexpr uint64_t kSubheaderOffset = 16;  // file, channel, submode, coding; twice
inline constexpr uint64_t kPayloadOffset = 24;    // first user-data byte
inline constexpr uint64_t kPayloadSize = 2048;
inline constexpr uint64_t kPayloadEnd = 2072;  // first byte after the user data (the EDC)
inline constexpr uint64_t kEdcOffset = 2072;
inline constexpr uint64_t kPParityOffset = 2076;
inline constexpr uint64_t kQParityOffset = 2248;
inline constexpr uint64_t kTailSize = 280;  // EDC + P + Q after the payload
inline constexpr uint64_t kGap = 304;       // tail + the next sector's 24 leading bytes
inline constexpr uint64_t kForm2EdcOffset = 2348;
inline constexpr std::array<uint8_t, 12> kSync = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// The EDC covers the subheader and the user data: 2056 bytes in Form 1,
// 2332 in Form 2.
inline constexpr uint64_t kForm1EdcLength = kEdcOffset - kSubheaderOffset;
inline constexpr uint64_t kForm2EdcLength = kForm2EdcOffset - kSubheaderOffset;

// The mode byte ends the header; Mode 2 sectors carry 2. The subheader's
// submode byte has the Form 2 bit.
inline constexpr uint64_t kModeOffset = kHeaderOffset + 3;
inline constexpr uint8_t kMode2 = 2;
inline constexpr uint64_t kSubmodeOffset = kSubheaderOffset + 2;
inline constexpr uint8_t kSubmodeForm2 = 0x20;

// P/Q parity of a Form 1 sector. It works on the 2340 bytes from the header
// on (header, subheader, user data, EDC, P, Q), the parity buffer, seen as
// rows of 86 bytes. A P codeword is one byte column: 24 data rows and the 2
// P rows after them. A Q codeword runs diagonally from the start of row d,
// one row and two bytes further per symbol, wrapping at the Q parity: 43
// data symbols, then its 2 Q parity bytes. Every codeword exists twice, once
// for the even and once for the odd bytes of a column pair.
inline constexpr int kParityBufferSize = 2340;
inline constexpr int kParityRowBytes = 86;
inline constexpr int kParityColumnPairs = kParityRowBytes / 2;                     // 43
inline constexpr int kPDataRows = 24;                                              // P data symbols
inline constexpr int kPRows = kPDataRows + 2;                                      // 26
inline constexpr int kQDataSymbols = 43;                                           // Q data symbols
inline constexpr int kQCodewords = kPRows;                                         // 26 diagonals
inline constexpr int kQStep = kParityRowBytes + 2;                                 // 88
inline constexpr int kPParity = static_cast<int>(kPParityOffset - kHeaderOffset);  // 2064
inline constexpr int kQParity = static_cast<int>(kQParityOffset - kHeaderOffset);  // 2236
// The second Q parity byte of every diagonal, after the first ones.
inline constexpr int kQParity1 = kQParity + 2 * kQCodewords;  // 2288
static_assert(kPParity == kPDataRows * kParityRowBytes);
static_assert(kQParity == kPRows * kParityRowBytes);
static_assert(kQParity1 + 2 * kQCodewords == kParityBufferSize);

// The fast sector checks: they look at the sync pattern, the mode byte and
// the submode only, not at EDC or parity.
inline bool HasSync(const uint8_t* s) {
  return std::memcmp(s, kSync.data(), kSyncSize) == 0;
}
inline bool IsMode2(const uint8_t* s) {
  return s[kModeOffset] == kMode2;
}
inline bool IsForm2(const uint8_t* s) {
  return (s[kSubmodeOffset] & kSubmodeForm2) != 0;
}
inline bool IsMode2Form1(const uint8_t* s) {
  return IsMode2(s) && !IsForm2(s);
}

// Mode 1: 2048 user-data bytes at 16, then the EDC over bytes 0..2063, eight
// zero bytes and the P/Q parity, which counts the header (Mode 2 Form 1
// parity counts it as zero).
inline constexpr uint8_t kMode1 = 1;
inline constexpr uint64_t kMode1PayloadOffset = kHeaderOffset + kHeaderSize;      // 16
inline constexpr uint64_t kMode1PayloadEnd = kMode1PayloadOffset + kPayloadSize;  // 2064
inline constexpr uint64_t kMode1EdcOffset = kMode1PayloadEnd;
inline constexpr uint64_t kMode1EdcLength = kMode1EdcOffset;  // from the sync on
inline constexpr uint64_t kMode1ZeroOffset = kMode1EdcOffset + 4;
inline constexpr uint64_t kMode1ZeroSize = 8;
static_assert(kMode1ZeroOffset + kMode1ZeroSize == kPParityOffset);
static_assert(kPayloadEnd == kPayloadOffset + kPayloadSize);

inline bool IsMode1(const uint8_t* s) {
  return s[kModeOffset] == kMode1;
}
// The first user-data byte of a raw sector whose mode byte is `mode`: 16 in
// Mode 1, else 24 (every other sector is read through the Mode 2 Form 1
// layout).
inline constexpr uint64_t PayloadOffsetFor(uint8_t mode) {
  return mode == kMode1 ? kMode1PayloadOffset : kPayloadOffset;
}

}  // namespace zp::sector
