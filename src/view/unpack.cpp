// Unpacking the image data of a find into one stored value per pixel.
//
// The bytes are first gathered in stream order (sector gaps left out) in
// runs up to each payload end, which is what stepping the cursor byte by
// byte would visit; then the values are cut from that buffer. A value whose
// last byte lies past the end of the container is 0, as the cursor readers
// give it.
#include <algorithm>
#include <cstring>

#include "view/decode.h"
#include "view/image_data.h"

namespace zp {

uint64_t GatherStream(const Container& c, uint64_t cursor, uint64_t count, uint8_t* out) {
  uint64_t got = 0;
  uint64_t p = CursorStep(c, cursor);
  while (got < count && p < c.size) {
    uint64_t runEnd = RunEnd(c.raw, p, c.size);
    uint64_t n = std::min(runEnd - p, count - got);
    CopyPositions(c, p, n, out + got);
    got += n;
    p = CursorStep(c, p + n);
  }
  return got;
}

void UnpackPixels(const Container& c, uint64_t cursor, Entry& entry) {
  entry.pixels.clear();
  entry.pixels24.clear();
  const TimHeader& h = entry.header;
  const uint64_t w = h.imageWidth;
  const uint64_t height = h.imageHeight;
  const uint64_t dataBytes = 2 * w * height;  // the image data as the header sizes it
  const uint64_t width = h.widthPixels;
  const uint64_t count = width * height;
  std::vector<uint8_t> bytes;

  switch (h.kind) {
    case kKind4Clut:
    case kKind4NoClut: {
      entry.pixels.assign(count, 0);
      bytes.resize(dataBytes);
      uint64_t got = GatherStream(c, cursor, dataBytes, bytes.data());
      uint64_t n = std::min(got * 2, count);
      uint16_t* px = entry.pixels.data();
      // Low nibble first, then the high nibble.
      for (uint64_t i = 0; i < n; ++i) px[i] = (bytes[i >> 1] >> ((i & 1) * 4)) & 0x0F;
      return;
    }
    case kKind8Clut:
    case kKind8NoClut: {
      entry.pixels.assign(count, 0);
      bytes.resize(dataBytes);
      uint64_t got = GatherStream(c, cursor, dataBytes, bytes.data());
      uint64_t n = std::min(got, count);
      std::copy(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n), entry.pixels.begin());
      return;
    }
    case kKind16:
    case kKind16Clut: {
      entry.pixels.assign(count, 0);
      uint64_t n = std::min(dataBytes / 2, count);
      bytes.resize(n * 2);
      uint64_t got = GatherStream(c, cursor, n * 2, bytes.data());
      n = std::min(n, got / 2);
      for (uint64_t i = 0; i < n; ++i) entry.pixels[i] = LoadLe16(&bytes[i * 2]);
      return;
    }
    case kKind24:
    case kKind24Clut: {
      entry.pixels24.assign(count, 0);
      // Pixels are read while their first byte is within the image data
      // (pad bytes not counted); rows of an odd width end in one pad byte.
      const bool pad = (width & 1) != 0;
      const uint64_t pixelsRead = dataBytes == 0 ? 0 : std::min(count, (dataBytes - 1) / 3 + 1);
      const uint64_t rowBytes = 3 * width + (pad ? 1 : 0);
      const uint64_t need = (pixelsRead / width) * rowBytes + (pixelsRead % width) * 3;
      bytes.resize(need);
      uint64_t got = GatherStream(c, cursor, need, bytes.data());
      for (uint64_t i = 0; i < pixelsRead; ++i) {
        uint64_t at = (i / width) * rowBytes + (i % width) * 3;
        if (at + 3 > got) break;
        entry.pixels24[i] =
            uint32_t(bytes[at]) | (uint32_t(bytes[at + 1]) << 8) | (uint32_t(bytes[at + 2]) << 16);
      }
      return;
    }
    default:
      return;  // mixed kinds are never decoded
  }
}

}  // namespace zp
