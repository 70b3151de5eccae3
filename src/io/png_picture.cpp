/*
 * Reads and writes 8-bit PNG pictures through libpng. Each libpng read or write struct lives only
 * inside DecodeInto or EncodeInto, whose setjmp catches the jump that OnError makes. The public
 * functions build every object with a destructor (pixel bytes, row pointers, palette arrays)
 * before the call and pass it in, so the jump never skips one. A PngContext carries the bytes in
 * or out and carries the error text back. After the guarded part returns, DecodePicture repacks
 * libpng's row buffer into indices or RGBA values, and ReadPicture and WritePicture add the file
 * step around decoding and encoding.
 */
#include "io/png_picture.h"

#include <png.h>

#include <cstring>

#include "core/file_io.h"

namespace zp {

// i must be a pixel of the picture, as nothing checks it against width * height; an index at or
// past the palette size falls back to a default Rgba8, which is {0, 0, 0, 0xFF}.
Rgba8 PngPicture::ColourAt(size_t i) const {
  if (!indexed) return rgba[i];
  const uint8_t k = indices[i];
  return k < palette.size() ? palette[k] : Rgba8{};
}

namespace {

// libpng reports errors through a callback that must not return; it jumps
// back to the setjmp of the function that called into libpng. The functions
// holding a setjmp keep every object with a destructor outside it.
struct PngContext {
  // Set by OnError or by the "could not start" paths, and read by the caller only after DecodeInto
  // or EncodeInto returns false.
  std::string message;
  // Reading: the bytes and how far they have been consumed.
  const uint8_t* data = nullptr;
  // at never passes size, because ReadBytes refuses any count beyond size - at before copying.
  size_t size = 0;
  size_t at = 0;
  // Writing: where the file goes.
  std::vector<uint8_t>* out = nullptr;
};

// libpng requires this handler never to return: png_longjmp goes back to the setjmp in DecodeInto
// or EncodeInto, which frees the structs and returns false with the message kept.
void OnError(png_structp png, png_const_charp text) {
  auto* ctx = static_cast<PngContext*>(png_get_error_ptr(png));
  ctx->message = text ? text : "unknown libpng error";
  png_longjmp(png, 1);
}

// Replaces libpng's default warning output, so warnings are dropped.
void OnWarning(png_structp, png_const_charp) {}

void ReadBytes(png_structp png, png_bytep into, size_t count) {
  auto* ctx = static_cast<PngContext*>(png_get_io_ptr(png));
  // Comparing count with size - at cannot overflow, because at <= size; png_error reaches OnError,
  // so the caller sees "the file ends early".
  if (count > ctx->size - ctx->at) png_error(png, "the file ends early");
  std::memcpy(into, ctx->data + ctx->at, count);
  ctx->at += count;
}

// Output only grows; EncodePicture returns the whole vector once png_write_end has run.
void WriteBytes(png_structp png, png_bytep from, size_t count) {
  auto* ctx = static_cast<PngContext*>(png_get_io_ptr(png));
  ctx->out->insert(ctx->out->end(), from, from + count);
}

// The output is a vector in memory, so there is nothing to flush.
void FlushNothing(png_structp) {}

// Fills `picture` (left empty by the caller) and `rows`; false with
// ctx.message set on a libpng error.
bool DecodeInto(PngContext& ctx, PngPicture& picture, std::vector<png_bytep>& rows,
                std::vector<uint8_t>& pixels) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx, OnError, OnWarning);
  if (!png) {
    ctx.message = "libpng could not start";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    ctx.message = "libpng could not start";
    return false;
  }
  // setjmp returns nonzero only when OnError jumps; `picture` may then be half filled, and
  // DecodePicture discards it on false.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &ctx, ReadBytes);
  // png_read_info then refuses a width or height above 4096, and no single chunk may allocate more
  // than 8 MiB.
  png_set_user_limits(png, png::kMaxPictureSide, png::kMaxPictureSide);
  png_set_chunk_malloc_max(png, 8u << 20);
  png_read_info(png, info);

  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int colourType = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  picture.width = width;
  picture.height = height;
  picture.indexed = colourType == PNG_COLOR_TYPE_PALETTE;
  // Bytes per pixel after the transforms below: 1 for indices, 4 for RGBA; the row layout is
  // checked against it further down.
  size_t channels = 4;
  if (picture.indexed) {
    png_colorp plte = nullptr;
    int count = 0;
    if (!png_get_PLTE(png, info, &plte, &count) || count <= 0)
      png_error(png, "a palette image without a palette");
    picture.palette.resize(size_t(count));
    for (int k = 0; k < count; ++k)
      picture.palette[size_t(k)] = Rgba8{plte[k].red, plte[k].green, plte[k].blue, 0xFF};
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    // tRNS may list fewer alphas than palette entries; only the entries it lists change, and the
    // rest keep 0xFF. For example, 16 entries with a 1-entry tRNS changes only entry 0.
    if (png_get_tRNS(png, info, &alpha, &alphaCount, nullptr) && alpha) {
      picture.hasTransparency = true;
      for (int k = 0; k < alphaCount && k < count; ++k) picture.palette[size_t(k)].a = alpha[k];
    }
    // Unpacks 1-, 2- and 4-bit indices to one byte each; a 4-bit row of 10 pixels becomes 10
    // bytes.
    if (depth < 8) png_set_packing(png);
    channels = 1;
  } else {
    picture.hasTransparency =
        (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);
    // Together these four give 8-bit RGBA for every non-palette type: tRNS and low-bit grey are
    // expanded, 16-bit samples keep their high byte, grey is copied to R, G and B, and a missing
    // alpha is filled with 0xFF after the colour.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  }
  // Makes png_read_image run every interlace pass, so an Adam7 file still ends up in plain
  // top-to-bottom rows.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  // Guards against a transform combination that would overrun the buffer: width 100 must give 100
  // bytes indexed or 400 bytes as RGBA.
  if (rowBytes != size_t(width) * channels) png_error(png, "unexpected row layout");
  pixels.resize(rowBytes * height);
  rows.resize(height);
  // Each row pointer points into the caller's `pixels`, one rowBytes stride apart.
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels.data() + size_t(y) * rowBytes;
  png_read_image(png, rows.data());
  // Consumes the chunks after the image data, so a file cut after IDAT still fails.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

bool EncodeInto(PngContext& ctx, const PngPicture& p, std::vector<png_bytep>& rows,
                std::vector<png_color>& plte, std::vector<png_byte>& trns) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &ctx, OnError, OnWarning);
  if (!png) {
    ctx.message = "libpng could not start";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    ctx.message = "libpng could not start";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &ctx, WriteBytes, FlushNothing);
  // A truecolour picture is written with an alpha channel only when hasTransparency is set;
  // otherwise its alpha is dropped.
  int colourType = p.indexed           ? PNG_COLOR_TYPE_PALETTE
                   : p.hasTransparency ? PNG_COLOR_TYPE_RGB_ALPHA
                                       : PNG_COLOR_TYPE_RGB;
  png_set_IHDR(png, info, p.width, p.height, 8, colourType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (p.indexed) {
    png_set_PLTE(png, info, plte.data(), int(plte.size()));
    // tRNS holds one alpha for every palette entry, opaque entries included.
    if (p.hasTransparency) png_set_tRNS(png, info, trns.data(), int(trns.size()), nullptr);
  }
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

Result<std::vector<uint8_t>> EncodePicture(const PngPicture& p) {
  const size_t count = size_t(p.width) * p.height;
  if (p.width == 0 || p.height == 0)
    return Status::Fail("Cannot write a PNG of " + std::to_string(p.width) + "x" +
                        std::to_string(p.height) + " pixels");
  // An indexed picture needs one index per pixel and 1 to 256 palette entries; a truecolour
  // picture needs one RGBA value per pixel.
  if (p.indexed ? (p.indices.size() != count || p.palette.empty() ||
                   p.palette.size() > png::kMaxPaletteSize)
                : p.rgba.size() != count)
    return Status::Fail("Cannot write a PNG: the picture's pixels do not match its size");

  std::vector<uint8_t> pixels;
  // Without transparency a truecolour row takes 3 bytes per pixel, so width 10 gives 30-byte rows.
  size_t channels = p.indexed ? 1 : p.hasTransparency ? 4 : 3;
  if (p.indexed) {
    pixels = p.indices;
  } else {
    pixels.reserve(count * channels);
    for (const Rgba8& c : p.rgba) {
      pixels.insert(pixels.end(), {c.r, c.g, c.b});
      if (channels == 4) pixels.push_back(c.a);
    }
  }
  std::vector<png_bytep> rows(p.height);
  // Row y starts y * width * channels bytes into `pixels`, which the loop above made exactly
  // height such rows long.
  for (uint32_t y = 0; y < p.height; ++y) rows[y] = pixels.data() + size_t(y) * p.width * channels;
  std::vector<png_color> plte;
  std::vector<png_byte> trns;
  // trns is filled for every entry, even when EncodeInto does not write it.
  for (const Rgba8& c : p.palette) {
    plte.push_back(png_color{c.r, c.g, c.b});
    trns.push_back(c.a);
  }
  std::vector<uint8_t> out;
  PngContext ctx;
  ctx.out = &out;
  if (!EncodeInto(ctx, p, rows, plte, trns))
    return Status::Fail("Cannot write a PNG: " + ctx.message);
  return out;
}

Status WritePicture(const std::string& path, const PngPicture& picture) {
  return WritePictureFile(path, EncodePicture(picture));
}

Status WritePictureFile(const std::string& path, const Result<std::vector<uint8_t>>& encoded) {
  // An encoding failure passes through with the path added in quotes; the folder is created only
  // when there are bytes to write.
  if (!encoded) return Status::Fail(encoded.message() + " (\"" + path + "\")");
  if (Status s = MakeDirs(FolderPart(path)); !s) return s;
  return WriteFileReplacing(path, *encoded);
}

Result<PngPicture> DecodePicture(std::span<const uint8_t> bytes, const std::string& name) {
  // The 8-byte PNG signature is checked first, so other files get a plain "not a PNG file" message
  // instead of a libpng error.
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0)
    return Status::Fail("\"" + name + "\" is not a PNG file");
  PngContext ctx;
  ctx.data = bytes.data();
  ctx.size = bytes.size();
  PngPicture picture;
  std::vector<png_bytep> rows;
  std::vector<uint8_t> pixels;
  if (!DecodeInto(ctx, picture, rows, pixels))
    return Status::Fail("Cannot read the PNG \"" + name + "\": " + ctx.message);
  if (picture.indexed) {
    picture.indices = std::move(pixels);
  } else {
    // libpng's RGBA bytes are regrouped into one Rgba8 per pixel, 4 bytes each.
    picture.rgba.resize(size_t(picture.width) * picture.height);
    for (size_t i = 0; i < picture.rgba.size(); ++i)
      picture.rgba[i] =
          Rgba8{pixels[4 * i], pixels[4 * i + 1], pixels[4 * i + 2], pixels[4 * i + 3]};
  }
  return picture;
}

Result<PngPicture> ReadPicture(const std::string& path) {
  // The path is also the name used in decode messages.
  Result<std::vector<uint8_t>> bytes = ReadWholeFile(path);
  if (!bytes) return bytes.status();
  return DecodePicture(*bytes, path);
}

}  // namespace zp
