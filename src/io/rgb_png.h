// Plain 8-bit RGB PNG files, written through libpng: the pictures that are
// not exports of one find (the video-memory picture), where the 16-bit RGBA
// layout of the exports would only double the size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "view/decode.h"

namespace zp {

// The whole PNG file of `image` (0xAARRGGBB; alpha is dropped): colour type
// 2, bit depth 8, not interlaced.
Result<std::vector<uint8_t>> EncodeRgbPng(const Image& image);

// The same with the alpha kept: colour type 6 (RGBA), bit depth 8.
Result<std::vector<uint8_t>> EncodeRgbaPng(const Image& image);

// Encodes and writes the file, replacing it atomically; creates its folder.
Status WriteRgbPng(const std::string& path, const Image& image);

}  // namespace zp
