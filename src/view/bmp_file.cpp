#include "view/bmp_file.h"

#include <stb/stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "core/container.h"
#include "core/file_io.h"

namespace zp {

std::vector<uint8_t> EncodeBmp32(const Image& image) {
  const uint64_t pixelBytes = uint64_t(image.width) * image.height * bmp::kBytesPerPixel;
  std::vector<uint8_t> out(bmp::kPixelOffset + pixelBytes, 0);
  uint8_t* h = out.data();
  h[0] = 'B';
  h[1] = 'M';
  StoreLe32(h + bmp::kFileSizeField, static_cast<uint32_t>(out.size()));
  StoreLe32(h + bmp::kPixelOffsetField, bmp::kPixelOffset);
  StoreLe32(h + bmp::kHeaderSizeField, bmp::kInfoHeaderSize);
  StoreLe32(h + bmp::kWidthField, image.width);
  StoreLe32(h + bmp::kHeightField, image.height);  // positive: bottom row first
  StoreLe16(h + bmp::kPlanesField, 1);
  StoreLe16(h + bmp::kBitsPerPixelField, 32);
  // Compression, image size, resolutions and colour counts stay 0.
  uint8_t* p = out.data() + bmp::kPixelOffset;
  for (uint32_t y = image.height; y-- > 0;) {
    const uint32_t* row = image.pixels.data() + size_t(y) * image.width;
    for (uint32_t x = 0; x < image.width; ++x) {
      const uint32_t v = row[x];
      *p++ = static_cast<uint8_t>(v);        // blue
      *p++ = static_cast<uint8_t>(v >> 8);   // green
      *p++ = static_cast<uint8_t>(v >> 16);  // red
      *p++ = 0;
    }
  }
  return out;
}

namespace {

// stb reads zeros past the end of a buffer instead of failing, so the
// length of uncompressed pixel data is checked here first.
Status CheckPixelDataLength(std::span<const uint8_t> b, const std::string& path) {
  if (b.size() < bmp::kFileHeaderSize + 4 || b[0] != 'B' || b[1] != 'M')
    return Status::Fail("Cannot read \"" + path + "\": not a BMP file");
  const uint32_t headerSize = LoadLe32(&b[bmp::kHeaderSizeField]);
  if (b.size() < bmp::kFileHeaderSize + uint64_t(headerSize) || headerSize < bmp::kCoreHeaderSize)
    return Status::Fail("Cannot read \"" + path + "\": the BMP header is cut short");
  if (headerSize != bmp::kCoreHeaderSize && headerSize < bmp::kInfoHeaderSize)
    return Status::Fail("Cannot read \"" + path + "\": BMP header of " +
                        std::to_string(headerSize) + " bytes is not supported");
  const uint32_t offset = LoadLe32(&b[bmp::kPixelOffsetField]);
  int64_t width, height;
  uint32_t bpp, compression = bmp::kCompressionNone;
  if (headerSize == bmp::kCoreHeaderSize) {
    width = LoadLe16(&b[bmp::kCoreWidthField]);
    height = LoadLe16(&b[bmp::kCoreHeightField]);
    bpp = LoadLe16(&b[bmp::kCoreBitsPerPixelField]);
  } else {
    width = static_cast<int32_t>(LoadLe32(&b[bmp::kWidthField]));
    height = static_cast<int32_t>(LoadLe32(&b[bmp::kHeightField]));
    bpp = LoadLe16(&b[bmp::kBitsPerPixelField]);
    compression = LoadLe32(&b[bmp::kCompressionField]);
  }
  if (width <= 0 || height == 0)
    return Status::Fail("Cannot read \"" + path + "\": the BMP has no pixels");
  // stb refuses the two RLE codes itself, but reads any other unknown code
  // as uncompressed data, past the length check below: a few bytes claiming
  // millions of rows would be decoded from zeros.
  if (compression == bmp::kCompressionRle8 || compression == bmp::kCompressionRle4)
    return Status::Ok();
  if (compression != bmp::kCompressionNone && compression != bmp::kCompressionBitfields)
    return Status::Fail("Cannot read \"" + path + "\": BMP compression " +
                        std::to_string(compression) + " is not supported");
  const uint64_t stride = (uint64_t(width) * bpp + 31) / 32 * 4;
  const uint64_t need = uint64_t(offset) + stride * uint64_t(height < 0 ? -height : height);
  if (b.size() < need)
    return Status::Fail("Cannot read \"" + path + "\": its pixel data are " +
                        std::to_string(b.size() < offset ? 0 : b.size() - offset) +
                        " bytes, shorter than the " + std::to_string(need - offset) +
                        " bytes its header claims");
  return Status::Ok();
}

// stb takes the colour table of a 1-, 4- or 8-bit BMP to be whatever lies
// between the headers and the pixel data, and looks up indices past its end
// (or, when the pixel data start inside the headers, every index) in a table
// it never filled; with a core header it even miscounts the table by four
// entries. Such a BMP is handed over with a 40-byte info header and a table
// of 2^bpp entries, the missing ones black, so every index has a colour.
// Returns false when stb can take the file as it is and nothing was copied.
bool FillColourTable(std::span<const uint8_t> b, std::vector<uint8_t>& out) {
  const uint32_t headerSize = LoadLe32(&b[bmp::kHeaderSizeField]);
  const bool core = headerSize == bmp::kCoreHeaderSize;
  const uint32_t bpp = LoadLe16(&b[core ? bmp::kCoreBitsPerPixelField : bmp::kBitsPerPixelField]);
  if (bpp != 1 && bpp != 4 && bpp != 8) return false;
  const uint64_t tableStart = bmp::kFileHeaderSize + uint64_t(headerSize);
  const uint64_t entryBytes = core ? 3 : 4;
  const uint64_t offset = std::min<uint64_t>(LoadLe32(&b[bmp::kPixelOffsetField]), b.size());
  const uint64_t present = offset > tableStart ? (offset - tableStart) / entryBytes : 0;
  const uint64_t full = uint64_t{1} << bpp;
  if (!core && present >= full && present <= 256) return false;

  out.assign(b.begin(), b.begin() + bmp::kFileHeaderSize);
  if (core) {
    out.resize(bmp::kPixelOffset, 0);
    StoreLe32(&out[bmp::kHeaderSizeField], bmp::kInfoHeaderSize);
    StoreLe32(&out[bmp::kWidthField], LoadLe16(&b[bmp::kCoreWidthField]));
    StoreLe32(&out[bmp::kHeightField], LoadLe16(&b[bmp::kCoreHeightField]));
    StoreLe16(&out[bmp::kPlanesField], 1);
    StoreLe16(&out[bmp::kBitsPerPixelField], static_cast<uint16_t>(bpp));
  } else {
    out.insert(out.end(), b.begin() + bmp::kFileHeaderSize, b.begin() + long(tableStart));
  }
  const uint64_t kept = std::min(present, full);
  for (uint64_t k = 0; k < kept; ++k) {
    const uint8_t* e = &b[tableStart + k * entryBytes];
    out.insert(out.end(), {e[0], e[1], e[2], 0});
  }
  out.resize(out.size() + (full - kept) * 4, 0);
  StoreLe32(&out[bmp::kPixelOffsetField], static_cast<uint32_t>(out.size()));
  out.insert(out.end(), b.begin() + long(offset), b.end());
  StoreLe32(&out[bmp::kFileSizeField],
            static_cast<uint32_t>(std::min<uint64_t>(out.size(), UINT32_MAX)));
  return true;
}

}  // namespace

Result<Image> DecodeBmp(std::span<const uint8_t> bytes, const std::string& path) {
  if (Status s = CheckPixelDataLength(bytes, path); !s) return s;
  std::vector<uint8_t> filled;
  if (FillColourTable(bytes, filled)) bytes = filled;
  if (bytes.size() > uint64_t(INT32_MAX))
    return Status::Fail("Cannot read \"" + path + "\": the file is too large");
  int w = 0, h = 0, comp = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> rgb(
      stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &comp, 3),
      stbi_image_free);
  if (!rgb) return Status::Fail("Cannot read \"" + path + "\" as a BMP: " + stbi_failure_reason());
  Image img;
  img.width = static_cast<uint32_t>(w);
  img.height = static_cast<uint32_t>(h);
  img.pixels.resize(size_t(img.width) * img.height);
  const stbi_uc* p = rgb.get();
  for (uint32_t& px : img.pixels) {
    px = 0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    p += 3;
  }
  return img;
}

Result<Image> LoadBmp(const std::string& path) {
  Result<std::vector<uint8_t>> bytes = ReadWholeFile(path);
  if (!bytes) return bytes.status();
  return DecodeBmp(*bytes, path);
}

}  // namespace zp
