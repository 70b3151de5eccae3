/*
 * Builds PNG files directly with zlib. Scanlines widens each 0xAARRGGBB pixel into four 16-bit
 * samples behind a filter-0 byte. Deflate compresses all the rows as one zlib stream, and
 * EncodePng wraps that stream in the signature, IHDR, IDAT chunks and IEND, with PutChunk adding
 * each chunk's length and CRC-32. The file also builds export paths: a flat name under the images
 * folder, or a folder tree that follows the disc file's backslash-separated path. WritePng and
 * WritePngFile create the folder and replace the file.
 */
#include "io/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "core/file_io.h"
#include "core/hex.h"
#include "core/work_folder.h"

namespace zp {

std::string PngFileName(const std::string& workFolder, const std::string& source,
                        const std::string& rowName, int k) {
  return workFolder + kImagesFolder + "/" + FileNamePart(source) + "_" + rowName + "_image" +
         std::to_string(k) + ".png";
}

std::string MirroredPngFileName(const std::string& workFolder, const std::string& source,
                                const iso::DiscPlace& place, uint64_t offset,
                                const std::string& rowName, int k) {
  // Every mirrored path starts with a folder named after the source file.
  std::string path = workFolder + kImagesFolder + "/" + FileNamePart(source) + "/";
  // A find outside any disc file keeps the `offset` it was given, its offset in the image.
  if (!place.file) {
    path += std::string(iso::kOutsideAnyFile) + "/";
  } else {
    const std::string& disc = place.file->path;
    // One leading backslash is skipped. Because the loop runs while from <= size, a trailing
    // backslash yields an empty last part, written "_". For example, "\DATA\A.BIN" gives
    // "DATA/A.BIN/", so the disc file itself becomes a folder.
    for (size_t from = disc.empty() || disc[0] != '\\' ? 0 : 1; from <= disc.size();) {
      size_t end = std::min(disc.find('\\', from), disc.size());
      const std::string_view part(disc.data() + from, end - from);
      const bool unsafe = part.empty() || part == "." || part == ".." ||
                          part.find('/') != part.npos || part.find('\0') != part.npos;
      path += unsafe ? std::string_view("_") : part;
      path += '/';
      from = end + 1;
    }
    // Inside a disc file, the name uses the offset within that file instead of the offset in the
    // image.
    offset = place.offset;
  }
  path += rowName;
  path += '_';
  path += Hex(offset);
  // k == 0, a find without a CLUT selector, adds no "_image" suffix.
  if (k) {
    path += "_image";
    path += std::to_string(k);
  }
  return path + ".png";
}

namespace {

void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
  // Big-endian: 13 is written as 00 00 00 0D.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void PutChunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, uint32_t size) {
  PutBe32(out, size);
  // typeAt marks where the type starts, because `out` already holds the earlier chunks that the
  // CRC must not cover.
  const size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  if (size) out.insert(out.end(), data, data + size);
  // The CRC covers the type and the data.
  uLong crc = crc32(0L, Z_NULL, 0);
  // The CRC covers the 4 type bytes and the data, not the length.
  crc = crc32_z(crc, out.data() + typeAt, 4 + size_t(size));
  PutBe32(out, static_cast<uint32_t>(crc));
}

// Filter byte 0, then per pixel red, green, blue, alpha as v * 256 each
// (high byte v, low byte 0), big-endian.
std::vector<uint8_t> Scanlines(const Image& img) {
  // One filter byte plus 8 bytes per pixel, so width 2 gives 17-byte rows.
  const size_t rowBytes = 1 + size_t(img.width) * png::kBytesPerPixel;
  std::vector<uint8_t> raw(rowBytes * img.height, 0);
  for (uint32_t y = 0; y < img.height; ++y) {
    uint8_t* p = raw.data() + y * rowBytes;
    *p++ = png::kFilterNone;
    const uint32_t* row = img.pixels.data() + size_t(y) * img.width;
    for (uint32_t x = 0; x < img.width; ++x, p += png::kBytesPerPixel) {
      const uint32_t v = row[x];
      // Only the even (high) bytes are set; the odd bytes stay 0 from the zero-filled vector, so
      // red 0x12 is stored as 12 00, which is 0x12 * 256.
      p[0] = static_cast<uint8_t>(v >> 16);  // red
      p[2] = static_cast<uint8_t>(v >> 8);   // green
      p[4] = static_cast<uint8_t>(v);        // blue
      p[6] = static_cast<uint8_t>(v >> 24);  // alpha
    }
  }
  return raw;
}

Result<std::vector<uint8_t>> Deflate(const std::vector<uint8_t>& raw) {
  z_stream z{};
  if (deflateInit2(&z, png::kZlibLevel, Z_DEFLATED, png::kZlibWindowBits, png::kZlibMemLevel,
                   Z_DEFAULT_STRATEGY) != Z_OK)
    return Status::Fail("Cannot start the zlib stream");
  // deflateEnd runs on every return after a successful deflateInit2.
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&z, deflateEnd);
  // deflateBound gives room for the whole stream, so one deflate call with Z_FINISH must reach
  // Z_STREAM_END; any other result is a failure.
  std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(raw.size())));
  z.next_in = const_cast<Bytef*>(raw.data());
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) return Status::Fail("Cannot compress the image");
  // Trims the buffer to the bytes actually produced.
  out.resize(z.total_out);
  return out;
}

}  // namespace

Result<std::vector<uint8_t>> EncodePng(const Image& rgba) {
  if (rgba.width == 0 || rgba.height == 0 || rgba.pixels.size() != size_t(rgba.width) * rgba.height)
    return Status::Fail("Cannot write a PNG of an empty image");
  Result<std::vector<uint8_t>> stream = Deflate(Scanlines(rgba));
  if (!stream) return stream.status();

  std::vector<uint8_t> out(std::begin(png::kSignature), std::end(png::kSignature));
  // 25 bytes for the IHDR chunk (4 + 4 + 13 + 4), 12 bytes of length, type and CRC per IDAT chunk,
  // and 12 for IEND.
  out.reserve(out.size() + 25 + stream->size() + 12 * (stream->size() / png::kIdatChunkSize + 1) +
              12);
  std::vector<uint8_t> ihdr;
  PutBe32(ihdr, rgba.width);
  PutBe32(ihdr, rgba.height);
  ihdr.push_back(png::kBitDepth);
  ihdr.push_back(png::kColourTypeRgba);
  ihdr.push_back(0);  // compression method
  ihdr.push_back(0);  // filter method
  ihdr.push_back(0);  // no interlace
  PutChunk(out, "IHDR", ihdr.data(), png::kIhdrSize);
  // IDAT chunks hold 65535 bytes each except the last: a 70000-byte stream gives chunks of 65535
  // and 4465.
  for (size_t at = 0; at < stream->size(); at += png::kIdatChunkSize) {
    const uint32_t n =
        static_cast<uint32_t>(std::min<size_t>(png::kIdatChunkSize, stream->size() - at));
    PutChunk(out, "IDAT", stream->data() + at, n);
  }
  PutChunk(out, "IEND", nullptr, 0);
  return out;
}

Status WritePng(const std::string& path, const Image& rgba) {
  return WritePngFile(path, EncodePng(rgba));
}

Status WritePngFile(const std::string& path, const Result<std::vector<uint8_t>>& encoded) {
  // The encoding failure's message is kept, with the quoted path appended.
  if (!encoded) return Status::Fail(encoded.message() + " \"" + path + "\"");
  if (Status s = MakeDirs(FolderPart(path)); !s) return s;
  return WriteFileReplacing(path, *encoded);
}

}  // namespace zp
