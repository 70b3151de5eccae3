// The TIM texture layout and the header record of a find.
//
//   offset 0  id 0x10 ("Signature"), 1 version (0|1), 2-3 reserved,
//          4  mode byte ("BPP"): 0..4 no CLUT, 8..12 CLUT block follows,
//          5-7 reserved
//   CLUT block (modes 8..12), 12-byte header then the CLUT entries:
//          +0 u32 block length, +4 u16 org x, +6 u16 org y,
//          +8 u16 colours per CLUT (1..512), +10 u16 number of CLUTs (1..1024)
//   image block, 12-byte header then the pixel data:
//          +0 u32 block length, +4 u16 org x, +6 u16 org y,
//          +8 u16 width in 16-bit units (1..1024), +10 u16 height (1..1024)
//
// Sizes always come from the width, height and CLUT counts, never from the
// two block-length fields.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "core/container.h"

namespace zp {

namespace tim {
inline constexpr uint8_t kId = 0x10;
inline constexpr uint64_t kIdFlagsSize = 8;
inline constexpr uint64_t kBlockHeaderSize = 12;
inline constexpr uint64_t kModeOffset = 4;
inline constexpr uint64_t kClutBlockOffset = 8;
// Offset of the first CLUT entry in a TIM with a CLUT block.
inline constexpr uint64_t kClutDataOffset = kClutBlockOffset + kBlockHeaderSize;
inline constexpr uint16_t kMaxClutColours = 512;
inline constexpr uint16_t kMaxClutCount = 1024;
inline constexpr uint16_t kMaxImageWidth = 1024;
inline constexpr uint16_t kMaxImageHeight = 1024;
// The largest TIM there is, in stream bytes: the largest CLUT block and
// image.
inline constexpr uint64_t kMaxEntrySize = kIdFlagsSize + 2 * kBlockHeaderSize +
                                          2 * uint64_t{kMaxClutColours} * kMaxClutCount +
                                          2 * uint64_t{kMaxImageWidth} * kMaxImageHeight;
static_assert(kMaxEntrySize == 0x300020);
// The smallest TIM there is: 16-bit, no CLUT, 1 x 1 unit.
inline constexpr uint64_t kMinEntrySize = 22;

// Pixel depths, as the low two bits of the mode byte store them.
enum class Depth : uint8_t { k4Bit = 0, k8Bit = 1, k16Bit = 2, k24Bit = 3 };
// The mode byte's CLUT flag.
inline constexpr uint8_t kModeClutFlag = 0x08;
// The bits of the flag word the hardware looks at: the pixel mode (bits 0-2)
// and the CLUT flag (bit 3). The lenient header rule reads only these.
inline constexpr uint8_t kModeBits = 0x0F;
// The mode byte of a TIM of `depth` with or without the CLUT flag: 0 to 3,
// or 8 to 11.
constexpr uint8_t ModeByte(Depth depth, bool withClut) {
  return static_cast<uint8_t>(static_cast<uint8_t>(depth) | (withClut ? kModeClutFlag : 0));
}
}  // namespace tim

// Kind codes: the one-byte name of a mode. 41 and 81 are also reached from
// kinds 4 and 8 when a CLUT image is viewed without its CLUT.
enum Kind : uint8_t {
  kKindNone = 0,
  kKind4Clut = 4,
  kKind8Clut = 8,
  kKind16 = 16,
  kKind24 = 24,
  kKind4NoClut = 41,
  kKindMixed = 48,
  kKindMixedClut = 64,
  kKind8NoClut = 81,
  kKind16Clut = 161,
  kKind24Clut = 241,
};

struct TimHeader {
  uint8_t id = 0;
  uint8_t version = 0;
  uint8_t reserved1 = 0;
  uint8_t reserved2 = 0;
  uint8_t mode = 0;
  uint8_t reserved3 = 0;
  uint8_t reserved4 = 0;
  uint8_t reserved5 = 0;
  uint32_t clutLength = 0;
  uint16_t clutOrgX = 0;
  uint16_t clutOrgY = 0;
  uint16_t clutColours = 0;
  uint16_t clutCount = 0;
  uint32_t imageLength = 0;
  uint16_t imageOrgX = 0;
  uint16_t imageOrgY = 0;
  uint16_t imageWidth = 0;  // in 16-bit units
  uint16_t imageHeight = 0;
  uint8_t kind = kKindNone;
  uint16_t widthPixels = 0;
  // Bits 4-7 of the stored mode byte, set aside by the lenient reading so
  // that `mode` holds the pixel mode alone; 0 for every strict reading.
  // The stored byte is mode | modeHighBits.
  uint8_t modeHighBits = 0;
};

inline bool IsTimMode(uint8_t mode) {
  return mode <= 4 || (mode >= 8 && mode <= 12);
}
inline bool ModeHasClut(uint8_t mode) {
  return mode >= 8 && mode <= 12;
}
inline bool IsMixedKind(uint8_t kind) {
  return kind == kKindMixed || kind == kKindMixedClut;
}
// Pixel mode 4 (mixed), with or without the CLUT flag.
inline bool IsMixedMode(uint8_t mode) {
  return mode == 4 || mode == 12;
}
inline bool IsKindOneOf(uint8_t kind, std::initializer_list<uint8_t> kinds) {
  for (uint8_t k : kinds)
    if (k == kind) return true;
  return false;
}

// The mode byte as the file stores it.
inline uint8_t StoredModeByte(const TimHeader& h) {
  return static_cast<uint8_t>(h.mode | h.modeHighBits);
}
// The flag word: bytes 4-7 little-endian, the mode byte lowest.
inline uint32_t FlagWord(const TimHeader& h) {
  return uint32_t{StoredModeByte(h)} | uint32_t{h.reserved3} << 8 | uint32_t{h.reserved4} << 16 |
         uint32_t{h.reserved5} << 24;
}
// The lenient reading of the id/flag bytes just read: keeps the low four
// bits of the mode byte in `mode` and moves bits 4-7 to `modeHighBits`.
inline void KeepModeBits(TimHeader& h) {
  h.modeHighBits = static_cast<uint8_t>(StoredModeByte(h) & ~tim::kModeBits);
  h.mode = static_cast<uint8_t>(h.mode & tim::kModeBits);
}

// Kind code of a mode byte, or kKindNone for a byte that is not a TIM mode.
uint8_t KindOfMode(uint8_t mode);
// Sets h.kind from h.mode; other mode bytes leave it unchanged.
void SetKindFromMode(TimHeader& h);
// Width in pixels of `units` 16-bit units under a mode byte, kept to 16 bits;
// 0 for a byte that is not a TIM mode. SetWidthFromMode leaves the field
// alone for such a byte.
uint16_t WidthInPixels(uint8_t mode, uint16_t units);
void SetWidthFromMode(TimHeader& h);

// "4c", "16nc", "Mix0C"... empty for an unknown kind.
std::string_view NameSuffix(uint8_t kind);
// "4-bit (with CLUT)"... empty for an unknown kind.
std::string_view ModeName(uint8_t kind);

inline uint64_t ClutWords(const TimHeader& h) {
  return static_cast<uint64_t>(h.clutColours) * h.clutCount;
}
inline bool HasClut(const TimHeader& h) {
  return ClutWords(h) != 0;
}
inline uint64_t ImageDataSize(const TimHeader& h) {
  return static_cast<uint64_t>(h.imageWidth) * h.imageHeight * 2;
}
uint64_t EntrySize(const TimHeader& h);
inline uint64_t ExpectedImageLength(const TimHeader& h) {
  return ImageDataSize(h) + tim::kBlockHeaderSize;
}
inline bool IsGood(const TimHeader& h) {
  return h.imageLength == ExpectedImageLength(h);
}
// Offset of the image block in the TIM's own byte stream.
inline uint64_t ImageBlockOffset(const TimHeader& h) {
  return HasClut(h) ? tim::kClutDataOffset + 2 * ClutWords(h) : tim::kIdFlagsSize;
}

enum class HeaderBlock { kIdFlags = 0, kClut = 1, kImage = 2 };
// Reads one block of the header at the cursor into `h` and leaves the cursor
// after the bytes consumed. The id/flag bytes stop at the end of the
// container (later bytes keep their values); the block headers read 0 for a
// field that meets the end.
void ReadHeaderBlock(TimHeader& h, const Container& c, uint64_t& cursor, HeaderBlock block);

}  // namespace zp
