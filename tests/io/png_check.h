// Reading PNG files back in the tests with libpng, an independent decoder,
// and listing their chunks.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zp::pngcheck {

// The outcome of Decode: ok is false and error says why when libpng rejects the bytes. For layouts
// other than the three named below, samples stays empty even though ok is true.
struct Decoded {
  bool ok = false;
  std::string error;
  uint32_t width = 0;
  uint32_t height = 0;
  int bitDepth = 0;
  int colourType = 0;
  // 16-bit RGBA files: four samples per pixel, red, green, blue, alpha;
  // 8-bit RGB files: three; 8-bit RGBA files: four. Top row first.
  std::vector<uint16_t> samples;
};

// The read cursor handed to libpng: the callback copies from bytes starting at index at and moves
// at forward.
struct Reader {
  const std::vector<uint8_t>* bytes;
  size_t at;
};

// libpng's read callback. A request running past the end calls png_error, which does not return:
// it jumps back to the setjmp in Decode, so short data never reaches libpng.
inline void ReadFromMemory(png_structp png, png_bytep out, png_size_t n) {
  Reader* r = static_cast<Reader*>(png_get_io_ptr(png));
  if (r->at + n > r->bytes->size()) png_error(png, "read past the end");
  std::memcpy(out, r->bytes->data() + r->at, n);
  r->at += n;
}

inline Decoded Decode(const std::vector<uint8_t>& bytes) {
  Decoded d;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Reader reader{&bytes, 0};
  std::vector<std::vector<uint8_t>> rows;
  // Every libpng error, including the one ReadFromMemory raises, lands here a second time with a
  // nonzero value; the structs are freed and a failed result is returned.
  if (setjmp(png_jmpbuf(png))) {
    d.ok = false;
    d.error = "libpng refused the file";
    png_destroy_read_struct(&png, &info, nullptr);
    return d;
  }
  png_set_read_fn(png, &reader, ReadFromMemory);
  png_read_info(png, info);
  d.width = png_get_image_width(png, info);
  d.height = png_get_image_height(png, info);
  d.bitDepth = png_get_bit_depth(png, info);
  d.colourType = png_get_color_type(png, info);
  // No transforms are set, so rows arrive as stored: a 200-pixel 16-bit RGBA row is 200 * 8 = 1600
  // bytes, with each sample big-endian.
  const size_t rowBytes = png_get_rowbytes(png, info);
  rows.assign(d.height, std::vector<uint8_t>(rowBytes));
  std::vector<png_bytep> pointers;
  for (auto& row : rows) pointers.push_back(row.data());
  png_read_image(png, pointers.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  // Each byte pair makes one sample, high byte first; for example, the bytes 0xF8, 0x00 give
  // 0xF800.
  if (d.bitDepth == 16 && d.colourType == PNG_COLOR_TYPE_RGBA) {
    for (const auto& row : rows)
      for (size_t i = 0; i + 1 < row.size(); i += 2)
        d.samples.push_back(uint16_t((row[i] << 8) | row[i + 1]));  // big-endian samples
  } else if (d.bitDepth == 8 &&
             (d.colourType == PNG_COLOR_TYPE_RGB || d.colourType == PNG_COLOR_TYPE_RGBA)) {
    for (const auto& row : rows)
      for (uint8_t b : row) d.samples.push_back(b);
  }
  d.ok = true;
  return d;
}

struct Chunk {
  std::string type;
  uint32_t size;
};

// A big-endian 32-bit read, the byte order PNG uses for chunk lengths.
inline uint32_t Be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The chunks after the signature, in file order.
inline std::vector<Chunk> Chunks(const std::vector<uint8_t>& bytes) {
  std::vector<Chunk> out;
  // Chunks start after the 8-byte signature. Each one is a 4-byte length, a 4-byte type, its data
  // and a 4-byte CRC, hence the step of 12 + size; an IHDR of 13 puts the next chunk at 8 + 25 =
  // 33. A tail shorter than 12 bytes ends the loop without a chunk.
  size_t at = 8;
  while (at + 12 <= bytes.size()) {
    uint32_t size = Be32(&bytes[at]);
    out.push_back({std::string(reinterpret_cast<const char*>(&bytes[at + 4]), 4), size});
    at += 12 + size;
  }
  return out;
}

}  // namespace zp::pngcheck
