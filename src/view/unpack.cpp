// Unpacking the image data of a find into one stored value per pixel.
//
// The bytes are taken in stream order (sector gaps left out) in runs up to
// each payload end, which is what stepping the cursor byte by byte would
// visit: in place when the image data lie in the bytes at hand in one run,
// else gathered into a buffer; then the values are cut from them row by row. A value whose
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
    uint64_t runEnd = RunEnd(c, p);
    uint64_t n = std::min(runEnd - p, count - got);
    CopyPositions(c, p, n, out + got);
    got += n;
    p = CursorStep(c, p + n);
  }
  return got;
}

namespace {

// Up to `count` stream bytes from `cursor` on: where they lie in the bytes at
// hand in one run (a find in a plain file), a view of them; else gathered
// into `scratch`. `got` is how many there are.
const uint8_t* StreamBytes(const Container& c, uint64_t cursor, uint64_t count,
                           std::vector<uint8_t>& scratch, uint64_t& got) {
  const uint64_t p = CursorStep(c, cursor);
  if (p < c.size) {
    const uint64_t inRun = std::min(count, RunEnd(c, p) - p);
    if (c.Holds(p, inRun) && (inRun == count || RunEnd(c, p) == c.size)) {
      got = inRun;
      return c.At(p);
    }
  }
  scratch.resize(count);
  got = GatherStream(c, cursor, count, scratch.data());
  return scratch.data();
}

}  // namespace

void UnpackPixels(const Container& c, uint64_t cursor, Entry& entry) {
  entry.pixels.clear();
  entry.pixels24.clear();
  const TimHeader& h = entry.header;
  const uint64_t w = h.imageWidth;
  const uint64_t height = h.imageHeight;
  const uint64_t dataBytes = 2 * w * height;  // the image data as the header sizes it
  const uint64_t width = h.widthPixels;
  const uint64_t count = width * height;
  std::vector<uint8_t> scratch;
  uint64_t got = 0;

  switch (h.kind) {
    case kKind4Clut:
    case kKind4NoClut: {
      entry.pixels.assign(count, 0);
      const uint8_t* bytes = StreamBytes(c, cursor, dataBytes, scratch, got);
      const uint64_t n = std::min(got * 2, count);
      uint16_t* px = entry.pixels.data();
      // Low nibble first, then the high nibble.
      for (uint64_t i = 0; i < n / 2; ++i) {
        px[2 * i] = bytes[i] & 0x0F;
        px[2 * i + 1] = bytes[i] >> 4;
      }
      if (n & 1) px[n - 1] = bytes[n / 2] & 0x0F;
      return;
    }
    case kKind8Clut:
    case kKind8NoClut: {
      const uint8_t* bytes = StreamBytes(c, cursor, dataBytes, scratch, got);
      const uint64_t n = std::min(got, count);
      entry.pixels.assign(bytes, bytes + n);  // widened in one pass
      entry.pixels.resize(count);
      return;
    }
    case kKind16:
    case kKind16Clut: {
      entry.pixels.assign(count, 0);
      uint64_t n = std::min(dataBytes / 2, count);
      const uint8_t* bytes = StreamBytes(c, cursor, n * 2, scratch, got);
      n = std::min(n, got / 2);
      uint16_t* px = entry.pixels.data();
      for (uint64_t i = 0; i < n; ++i) px[i] = LoadLe16(bytes + 2 * i);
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
      const uint8_t* bytes = StreamBytes(c, cursor, need, scratch, got);
      uint32_t* px = entry.pixels24.data();
      // Row by row; a row stops at the last pixel whose three bytes are there.
      for (uint64_t first = 0, at = 0; first < pixelsRead; first += width, at += rowBytes) {
        const uint64_t whole = at < got ? (got - at) / 3 : 0;
        const uint64_t cols = std::min({width, pixelsRead - first, whole});
        const uint8_t* b = bytes + at;
        for (uint64_t x = 0; x < cols; ++x, b += 3)
          px[first + x] = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16);
        if (cols < std::min(width, pixelsRead - first)) break;
      }
      return;
    }
    default:
      return;  // mixed kinds are never decoded
  }
}

}  // namespace zp
