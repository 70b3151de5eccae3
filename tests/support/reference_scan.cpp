/*
 * Scans a container for TIMs the slow way: each index in turn is placed through CursorStep. Only a
 * 0x10 id byte there leads on to the header blocks, and then to the version, mode, CLUT, size and
 * reserved-field checks. A find records its entry size, pixel width and whether it is good, and
 * the scan resumes after the find's start.
 */
#include "support/reference_scan.h"

#include "core/tim.h"

namespace zp::test {

namespace {

// Converts a width in 16-bit units to pixels: four per unit for modes 0 and 8, two for 1 and 9,
// and 2/3 rounded for 3 and 11, so 4 units make 3 pixels and 5 units also 3.
uint16_t ReferenceWidth(uint8_t mode, uint16_t w) {
  uint32_t units = w;
  if (mode == 0 || mode == 8) return static_cast<uint16_t>(units * 4);
  if (mode == 1 || mode == 9) return static_cast<uint16_t>(units * 2);
  if (mode == 3 || mode == 11) {
    // (w * 2) / 3 rounded to the nearest integer.
    uint32_t twice = units * 2;
    uint32_t q = twice / 3;
    if (twice % 3 == 2) ++q;
    return static_cast<uint16_t>(q);
  }
  return static_cast<uint16_t>(units);
}

}  // namespace

std::vector<ReferenceFind> ReferenceScan(const Container& c, bool lenient) {
  std::vector<ReferenceFind> finds;
  const int64_t size = static_cast<int64_t>(c.size);
  // Starting at -1 and stepping at the top lets every `continue` advance. The signed bound stops
  // at index size - 22 and keeps containers under 22 bytes from wrapping.
  int64_t i = -1;
  while (i < size - 22) {
    ++i;
    uint64_t cursor = CursorStep(c, 0);
    cursor += static_cast<uint64_t>(i);
    cursor = CursorStep(c, cursor);
    const uint64_t p = cursor;
    // No find starts where the id byte is missing; checked before the header
    // is read so that long runs of other bytes cost little.
    if (p >= c.size || c.data[p] != 0x10) continue;

    TimHeader h;
    ReadHeaderBlock(h, c, cursor, HeaderBlock::kIdFlags);
    if (h.id != 0x10) continue;
    if (h.version != 0 && h.version != 1) continue;
    const uint8_t storedMode = h.mode;
    // Only the low four bits decide the mode; storedMode keeps the higher bits for flagJunk.
    if (lenient) h.mode = storedMode % 16;
    if (!(h.mode <= 4 || (h.mode >= 8 && h.mode <= 12))) continue;
    uint64_t clutWords = 0;
    if (h.mode >= 8) {
      ReadHeaderBlock(h, c, cursor, HeaderBlock::kClut);
      if (h.clutColours > 512 || h.clutCount > 1024) continue;
      if (h.clutColours == 0 || h.clutCount == 0) continue;
      clutWords = uint64_t{h.clutColours} * h.clutCount;
      // Skips the clutWords * 2 CLUT bytes one at a time, stepping the cursor before each byte.
      for (uint64_t n = 0; n < clutWords * 2; ++n) {
        cursor = CursorStep(c, cursor);
        ++cursor;
      }
    }
    ReadHeaderBlock(h, c, cursor, HeaderBlock::kImage);
    if (h.imageWidth == 0 || h.imageHeight == 0) continue;
    uint16_t widthPixels = ReferenceWidth(h.mode, h.imageWidth);
    if (widthPixels == 0) continue;
    if (h.imageWidth > 1024 || h.imageHeight > 1024) continue;
    uint64_t image = uint64_t{h.imageWidth} * h.imageHeight * 2;
    // Header blocks take 32 bytes with a CLUT and 20 without. For example, 16 colours times 1 row
    // at 2 by 3 units makes 32 CLUT bytes, 12 image bytes and 76 in all.
    uint64_t entrySize = clutWords != 0 ? clutWords * 2 + image + 32 : image + 20;
    if (entrySize > c.size) continue;
    if (h.reserved1 || h.reserved2) continue;
    const bool flagJunk = storedMode >= 16 || h.reserved3 || h.reserved4 || h.reserved5;
    if (!lenient && flagJunk) continue;
    bool lengthRight = h.imageLength == image + 12;
    // A wrong image length rejects modes 0, 1, 4 and 12; for the other modes it only makes the
    // find bad.
    if ((h.mode == 0 || h.mode == 1 || h.mode == 4 || h.mode == 12) && !lengthRight) continue;

    finds.push_back(
        {p, KindOfMode(h.mode), lengthRight && !flagJunk, entrySize, widthPixels, h.imageHeight});
    i = static_cast<int64_t>(p);
  }
  return finds;
}

}  // namespace zp::test
