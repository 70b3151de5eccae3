// 8-bit PNG pictures through libpng, for editing outside the program: an
// indexed picture keeps one palette index per pixel and its palette (PLTE
// with the alpha of tRNS), a truecolour picture one RGBA value per pixel.
// Any PNG reads; a palette PNG of any bit depth reads as indices, every other
// colour type as 8-bit RGBA (16-bit samples cut to their high byte, grey
// spread to RGB, a missing alpha channel opaque).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"

namespace zp {

struct Rgba8 {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  uint8_t a = 0xFF;
  friend bool operator==(const Rgba8&, const Rgba8&) = default;
};

struct PngPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  bool indexed = false;
  // Indexed: one index per pixel, top row first, and the palette (1..256
  // entries; alpha from tRNS, 255 for entries it does not list).
  std::vector<uint8_t> indices;
  std::vector<Rgba8> palette;
  bool hasTransparency = false;  // indexed: a tRNS chunk; truecolour: an alpha channel
  // Truecolour: one value per pixel, top row first.
  std::vector<Rgba8> rgba;

  // The colour of pixel i whatever the kind; an index past the palette is
  // opaque black.
  Rgba8 ColourAt(size_t i) const;
};

namespace png {
// The largest picture read: a TIM image is at most 4096 pixels wide (4-bit,
// 1024 units) and 1024 high; the bound keeps a hostile header from asking
// for gigabytes.
inline constexpr uint32_t kMaxPictureSide = 4096;
inline constexpr size_t kMaxPaletteSize = 256;
}  // namespace png

// An 8-bit PNG: colour type 3 with PLTE (and tRNS when hasTransparency) for
// an indexed picture, else colour type 2 (RGB) or 6 (RGBA when
// hasTransparency).
Result<std::vector<uint8_t>> EncodePicture(const PngPicture& picture);
Status WritePicture(const std::string& path, const PngPicture& picture);
// The second half of WritePicture, for a picture encoded elsewhere (on
// another thread): writes `encoded`, or fails with its message and the path.
Status WritePictureFile(const std::string& path, const Result<std::vector<uint8_t>>& encoded);

// `name` only goes into messages.
Result<PngPicture> DecodePicture(std::span<const uint8_t> bytes, const std::string& name);
Result<PngPicture> ReadPicture(const std::string& path);

}  // namespace zp
