// Writing the head of a raw 2352-byte sector: the sync pattern, the address
// (minute, second, frame in BCD) and the mode byte, and for a Mode 2 Form 1
// data sector its subheader. Builders of whole images use it: the demo
// container, the tests' fixtures and the benchmarks' images.
#pragma once

#include <cstdint>
#include <optional>

namespace zp::sector {

// Two decimal digits in one byte, the tens in the high nibble, as a header
// address holds minute, second and frame. `v` is below 100.
constexpr uint8_t Bcd(uint64_t v) {
  return static_cast<uint8_t>((v / 10) << 4 | (v % 10));
}

// The value of a BCD byte; nullopt when a nibble is no decimal digit.
constexpr std::optional<uint8_t> FromBcd(uint8_t b) {
  if ((b >> 4) > 9 || (b & 0x0F) > 9) return std::nullopt;
  return static_cast<uint8_t>((b >> 4) * 10 + (b & 0x0F));
}

// An address counts frames: 75 a second, 60 seconds a minute.
inline constexpr uint64_t kFramesPerSecond = 75;
inline constexpr uint64_t kSecondsPerMinute = 60;
// The first sector of a disc's data track stands at 00:02:00, 150 frames
// after the start of the disc.
inline constexpr uint64_t kFirstSectorFrames = 2 * kFramesPerSecond;

// The address of sector `lba` (0 for the first): minute, second and frame of
// lba + 150, in BCD, at kHeaderOffset.
void WriteAddress(uint8_t* s, uint64_t lba);

// The sync pattern, the address of sector `lba` and the mode byte.
void WriteHeader(uint8_t* s, uint64_t lba, uint8_t mode);

// WriteHeader with mode 2 and the subheader of a Form 1 data sector in both
// its copies: file 0, channel 0, submode "data" (0x08), coding 0. The user
// data, EDC and parity are left as they are.
void WriteMode2Form1Header(uint8_t* s, uint64_t lba);

}  // namespace zp::sector
