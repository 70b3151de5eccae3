#include "io/rgb_png.h"

#include <png.h>

#include "core/file_io.h"

namespace zp {

namespace {

void AppendBytes(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void NoFlush(png_structp) {}

// libpng reports errors by longjmp: nothing with a destructor lives in this
// frame, the caller owns every buffer.
bool WriteRows(png_structp png, png_infop info, uint32_t width, uint32_t height, int colourType,
               png_bytepp rows, std::vector<uint8_t>* out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, out, AppendBytes, NoFlush);
  png_set_IHDR(png, info, width, height, 8, colourType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // One filter for every row instead of trying all five per row, and a
  // fast zlib level: the pictures are large and mostly flat, so this costs
  // little size and most of the time.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_compression_level(png, 3);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  return true;
}

Result<std::vector<uint8_t>> Encode(const Image& image, bool alpha) {
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != size_t(image.width) * image.height)
    return Status::Fail("An empty picture cannot be written as PNG");
  const size_t channels = alpha ? 4 : 3;
  std::vector<uint8_t> samples(size_t(image.width) * image.height * channels);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const uint32_t v = image.pixels[i];
    uint8_t* s = &samples[channels * i];
    s[0] = uint8_t(v >> 16);
    s[1] = uint8_t(v >> 8);
    s[2] = uint8_t(v);
    if (alpha) s[3] = uint8_t(v >> 24);
  }
  std::vector<png_bytep> rows(image.height);
  for (uint32_t y = 0; y < image.height; ++y)
    rows[y] = &samples[size_t(y) * image.width * channels];

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return Status::Fail("libpng could not start a PNG file");
  png_infop info = png_create_info_struct(png);
  std::vector<uint8_t> out;
  const bool ok =
      info && WriteRows(png, info, image.width, image.height,
                        alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, rows.data(), &out);
  png_destroy_write_struct(&png, &info);
  if (!ok) return Status::Fail("libpng could not encode the picture");
  return out;
}

}  // namespace

Result<std::vector<uint8_t>> EncodeRgbPng(const Image& image) {
  return Encode(image, false);
}

Result<std::vector<uint8_t>> EncodeRgbaPng(const Image& image) {
  return Encode(image, true);
}

Status WriteRgbPng(const std::string& path, const Image& image) {
  Result<std::vector<uint8_t>> bytes = EncodeRgbPng(image);
  if (!bytes) return bytes.status();
  if (Status s = MakeDirs(FolderPart(path)); !s) return s;
  return WriteFileReplacing(path, *bytes);
}

}  // namespace zp
