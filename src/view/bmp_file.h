// The one BMP layout the program writes - 32 bits per pixel, a 40-byte info
// header, no colour table, rows bottom-up without padding, each pixel blue,
// green, red, 0 - and loading of whatever BMP a paint program saves.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "view/decode.h"

namespace zp {

namespace bmp {
inline constexpr uint32_t kFileHeaderSize = 14;
inline constexpr uint32_t kInfoHeaderSize = 40;
inline constexpr uint32_t kPixelOffset = kFileHeaderSize + kInfoHeaderSize;  // 54
inline constexpr uint32_t kBytesPerPixel = 4;
// Field offsets from the start of the file.
inline constexpr uint32_t kFileSizeField = 2;
inline constexpr uint32_t kPixelOffsetField = 10;
inline constexpr uint32_t kHeaderSizeField = 14;
inline constexpr uint32_t kWidthField = 18;
inline constexpr uint32_t kHeightField = 22;
inline constexpr uint32_t kPlanesField = 26;
inline constexpr uint32_t kBitsPerPixelField = 28;
inline constexpr uint32_t kCompressionField = 30;
// Header sizes of the OS/2 core header and of the Windows info headers.
inline constexpr uint32_t kCoreHeaderSize = 12;
// The OS/2 core header keeps 16-bit sizes.
inline constexpr uint32_t kCoreWidthField = 18;
inline constexpr uint32_t kCoreHeightField = 20;
inline constexpr uint32_t kCoreBitsPerPixelField = 24;
inline constexpr uint32_t kCompressionNone = 0;
inline constexpr uint32_t kCompressionRle8 = 1;
inline constexpr uint32_t kCompressionRle4 = 2;
inline constexpr uint32_t kCompressionBitfields = 3;
}  // namespace bmp

// Serialises `image` (top row first, 0x..RRGGBB; alpha is not stored) as a
// 32-bit bottom-up BMP.
std::vector<uint8_t> EncodeBmp32(const Image& image);

// Decodes a BMP (1-32 bits per pixel, BI_RGB or BI_BITFIELDS, core, info,
// V4 and V5 headers, bottom-up or top-down rows) into 0xFFRRGGBB words, top
// row first. Refuses anything it cannot read, and uncompressed pixel data
// shorter than the header claims. `path` only names the file in messages.
Result<Image> DecodeBmp(std::span<const uint8_t> bytes, const std::string& path);
Result<Image> LoadBmp(const std::string& path);

}  // namespace zp
