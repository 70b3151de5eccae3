/*
 * Maps TIM mode bytes to kind codes, names and pixel widths, and reads a header from a container
 * one block at a time. kModes is indexed by the mode byte 0..12, so KindOfMode is a plain lookup,
 * while the name functions search the table back by kind. Each ReadHeaderBlock call leaves the
 * cursor where the next block starts.
 */
#include "core/tim.h"

namespace zp {

namespace {

struct ModeInfo {
  uint8_t kind;
  std::string_view suffix;
  std::string_view name;
};

// Slot i describes mode byte i, so the entries must stay in mode order; slots 5-7 are no TIM mode.
constexpr ModeInfo kModes[13] = {
    {kKind4NoClut, "4nc", "4-bit (without CLUT)"},
    {kKind8NoClut, "8nc", "8-bit (without CLUT)"},
    {kKind16, "16nc", "16-bit (without CLUT)"},
    {kKind24, "24nc", "24-bit (without CLUT)"},
    {kKindMixed, "Mix04", "Mixed (without CLUT)"},
    {kKindNone, "", ""},
    {kKindNone, "", ""},
    {kKindNone, "", ""},
    {kKind4Clut, "4c", "4-bit (with CLUT)"},
    {kKind8Clut, "8c", "8-bit (with CLUT)"},
    {kKind16Clut, "16c", "16-bit (with CLUT)"},
    {kKind24Clut, "24c", "24-bit (with CLUT)"},
    {kKindMixedClut, "Mix0C", "Mixed (with CLUT)"},
};

const ModeInfo* InfoOfKind(uint8_t kind) {
  if (kind == kKindNone) return nullptr;
  for (const ModeInfo& m : kModes)
    if (m.kind == kind) return &m;
  return nullptr;
}

}  // namespace

uint8_t KindOfMode(uint8_t mode) {
  // Modes 5-7 reach an empty slot and also give kKindNone.
  return mode < 13 ? kModes[mode].kind : uint8_t{kKindNone};
}

void SetKindFromMode(TimHeader& h) {
  uint8_t k = KindOfMode(h.mode);
  if (k != kKindNone) h.kind = k;
}

uint16_t WidthInPixels(uint8_t mode, uint16_t units) {
  uint32_t w = units;
  switch (mode) {
    case 0:
    case 8:
      return static_cast<uint16_t>(w * 4);
    case 1:
    case 9:
      return static_cast<uint16_t>(w * 2);
    case 2:
    case 4:
    case 10:
    case 12:
      return static_cast<uint16_t>(w);
    case 3:
    case 11:
      // (w * 2) / 3 rounded to the nearest integer.
      return static_cast<uint16_t>((w * 2 + 1) / 3);
    default:
      return 0;
  }
}

void SetWidthFromMode(TimHeader& h) {
  if (IsTimMode(h.mode)) h.widthPixels = WidthInPixels(h.mode, h.imageWidth);
}

std::string_view NameSuffix(uint8_t kind) {
  const ModeInfo* m = InfoOfKind(kind);
  return m ? m->suffix : std::string_view();
}

std::string_view ModeName(uint8_t kind) {
  const ModeInfo* m = InfoOfKind(kind);
  return m ? m->name : std::string_view();
}

uint64_t EntrySize(const TimHeader& h) {
  uint64_t image = ImageDataSize(h);
  // HasClut looks at the counts, not the mode byte; e.g. 16 colours x 1 CLUT with 8 x 16 units
  // give 32 + 256 + 24 + 8 = 320 bytes.
  if (HasClut(h)) return 2 * ClutWords(h) + image + 2 * tim::kBlockHeaderSize + tim::kIdFlagsSize;
  return image + tim::kBlockHeaderSize + tim::kIdFlagsSize;
}

void ReadHeaderBlock(TimHeader& h, const Container& c, uint64_t& cursor, HeaderBlock block) {
  switch (block) {
    case HeaderBlock::kIdFlags: {
      uint8_t* fields[8] = {&h.id,   &h.version,   &h.reserved1, &h.reserved2,
                            &h.mode, &h.reserved3, &h.reserved4, &h.reserved5};
      // All eight in one run of the bytes at hand: read in place.
      uint64_t first = CursorStep(c, cursor);
      if (RunEnd(c, first) >= first + tim::kIdFlagsSize && c.Holds(first, tim::kIdFlagsSize)) {
        const uint8_t* b = c.At(first);
        for (uint64_t k = 0; k < tim::kIdFlagsSize; ++k) *fields[k] = b[k];
        cursor = first + tim::kIdFlagsSize;
        return;
      }
      // Byte by byte: each position goes through CursorStep first, and reaching c.size stops the
      // loop, leaving the remaining fields as they were.
      for (uint8_t* f : fields) {
        cursor = CursorStep(c, cursor);
        if (cursor >= c.size) return;
        *f = ByteAt(c, cursor);
        ++cursor;
      }
      return;
    }
    case HeaderBlock::kClut:
      // The fields are in stored order, and each read advances the cursor.
      h.clutLength = Read32(c, cursor);
      h.clutOrgX = Read16(c, cursor);
      h.clutOrgY = Read16(c, cursor);
      h.clutColours = Read16(c, cursor);
      h.clutCount = Read16(c, cursor);
      return;
    case HeaderBlock::kImage:
      h.imageLength = Read32(c, cursor);
      h.imageOrgX = Read16(c, cursor);
      h.imageOrgY = Read16(c, cursor);
      h.imageWidth = Read16(c, cursor);
      h.imageHeight = Read16(c, cursor);
      return;
  }
}

}  // namespace zp
