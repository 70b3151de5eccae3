// Pixels to colours: unpacking the image data of a find, the colour of a
// 16-bit PlayStation value, the palette table, and the render into the
// display image and the RGBA export image. Plain C++; the window wraps the
// images (0xAARRGGBB words, top row first) without copying their layout.
#pragma once

#include <cstdint>
#include <vector>

#include "core/container.h"
#include "core/result.h"
#include "view/entry.h"

namespace zp {

// 8-bit channels. A colour made from a 16-bit PlayStation value keeps its
// STP bit (bit 15) in bit 0 of red: the conversion leaves the low three bits
// of every channel free.
struct Rgb {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Red = r5 * 8 + STP, green = g5 * 8, blue = b5 * 8; no replication of the
// high bits, so 0x7FFF is (248, 248, 248) and 0x8000 is (1, 0, 0).
inline Rgb ColourFrom16(uint16_t v) {
  return Rgb{static_cast<uint8_t>((v & 31) * 8 + (v >> 15)),
             static_cast<uint8_t>(((v >> 5) & 31) * 8), static_cast<uint8_t>(((v >> 10) & 31) * 8)};
}

inline uint32_t Argb(Rgb c, uint8_t alpha = 0xFF) {
  return (static_cast<uint32_t>(alpha) << 24) | (static_cast<uint32_t>(c.r) << 16) |
         (static_cast<uint32_t>(c.g) << 8) | c.b;
}
inline Rgb RgbOf(uint32_t argb) {
  return Rgb{static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8),
             static_cast<uint8_t>(argb)};
}
inline uint8_t AlphaOf(uint32_t argb) {
  return static_cast<uint8_t>(argb >> 24);
}

// Fills entry.pixels or entry.pixels24 from the image data at `cursor` (the
// first byte after the image block header), by the header's kind and width
// in pixels. Bytes are taken through the container cursor; data that run
// past the end of the container decode as zeros. Mixed kinds get nothing.
void UnpackPixels(const Container& c, uint64_t cursor, Entry& entry);

// Colours by CLUT row: for a find with its own CLUT one row per CLUT
// (row r, column k = entry k of CLUT r); for a find shown through a palette
// file one row, the file's bottom row.
struct PaletteTable {
  std::vector<std::vector<Rgb>> rows;
  bool empty() const { return rows.empty(); }
};

// The CLUT words through the 16-bit conversion, row by row.
PaletteTable PaletteFromClut(const Entry& entry);
PaletteTable PaletteFromRow(std::vector<Rgb> row);

// A 32-bit image, width x height words 0xAARRGGBB, top row first.
struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> pixels;

  uint32_t At(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
};

// What the render reads of the display state.
struct RenderSettings {
  int clut = 0;           // the CLUT on view (kinds 4 and 8), from 0
  int paletteOffset = 0;  // added to every stored index before the look-up
  bool transparency = false;
  uint32_t background = 0xFFEFEFEF;  // shown where a pixel is transparent
};

struct Rendered {
  // 0xFFRRGGBB; transparent pixels in the background colour.
  Image display;
  // Straight (not premultiplied) RGBA; transparent pixels are 0x00000000.
  Image exported;
  uint64_t transparentCount = 0;
  bool allTransparent() const {
    return transparentCount == uint64_t(display.width) * display.height;
  }
};

// The colour of one stored index of a 4- or 8-bit find, by its kind:
// kinds 4 and 8 wrap (index + offset) into the selected CLUT; kinds 41 and
// 81 take it modulo 256 in row 0, and an index outside that row is black.
Rgb IndexedColour(const Entry& entry, const PaletteTable& palette, int clut, int offset,
                  uint16_t index);

// Builds both images of a find. Fails for mixed kinds (they have no image),
// an entry whose pixel data do not match its size, or a palette that lacks
// the row the kind needs.
Result<Rendered> Render(const Entry& entry, const PaletteTable& palette,
                        const RenderSettings& settings);

// True for the kinds whose pixels are indices into a palette.
inline bool IsIndexedKind(uint8_t kind) {
  return kind == kKind4Clut || kind == kKind8Clut || kind == kKind4NoClut || kind == kKind8NoClut;
}
// True for kinds 41 and 81, shown through a palette file.
inline bool UsesPaletteFile(uint8_t kind) {
  return kind == kKind4NoClut || kind == kKind8NoClut;
}

}  // namespace zp
