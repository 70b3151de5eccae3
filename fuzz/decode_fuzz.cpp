// Opening an arbitrary find at offset 0, decoding it under a bit-depth
// override, rendering it through a chosen CLUT, palette offset and palette
// row, and encoding the export image as PNG. The PNG is taken apart again
// (chunk CRCs, inflated rows) and must give back the exported pixels.
//
// The first 8 bytes steer, the rest is the container:
//   byte 0  bit 0     raw image: padded to whole sectors, the sync pattern first
//           bits 1-3  depth override (none, 4, 8, 16, 24)
//           bit 4     transparency
//           bit 5     byte count 4 KiB past the end of the file
//           bit 6     the lenient header rule
//   bytes 1-4         palette offset (any 32-bit value)
//   bytes 5-6         CLUT on view (-1 up to one past the last CLUT)
//   byte 7            length / 2 of the palette row of finds without a CLUT
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/export_support.h"
#include "core/container.h"
#include "core/file_io.h"
#include "fuzz_support.h"
#include "io/png_writer.h"
#include "view/decode.h"
#include "view/entry.h"
#include "view/palette_file.h"

namespace {

using zp::fuzz::Check;

std::string ContainerPath() {
  static const std::string path = zp::fuzz::ScratchFolder("decode_fuzz") + "container.bin";
  return path;
}

uint32_t Be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The rows the PNG must carry: filter byte 0, then R, G, B, A as 16-bit
// big-endian samples v * 256.
std::vector<uint8_t> ExpectedRows(const zp::Image& img) {
  std::vector<uint8_t> out;
  out.reserve(size_t(img.height) * (1 + size_t(img.width) * 8));
  for (uint32_t y = 0; y < img.height; ++y) {
    out.push_back(0);
    for (uint32_t x = 0; x < img.width; ++x) {
      uint32_t v = img.At(x, y);
      for (int shift : {16, 8, 0, 24}) {
        out.push_back(static_cast<uint8_t>(v >> shift));
        out.push_back(0);
      }
    }
  }
  return out;
}

void CheckPng(const std::vector<uint8_t>& png, const zp::Image& img) {
  Check(png.size() >= 8 && std::memcmp(png.data(), zp::png::kSignature, 8) == 0, "PNG signature");
  size_t p = 8;
  std::vector<uint8_t> idat;
  bool ihdr = false;
  bool iend = false;
  while (p < png.size()) {
    Check(!iend && png.size() - p >= 12, "PNG chunk layout");
    uint32_t length = Be32(&png[p]);
    Check(png.size() - p - 12 >= length, "PNG chunk length");
    const uint8_t* type = &png[p + 4];
    const uint8_t* body = &png[p + 8];
    uint32_t crc = static_cast<uint32_t>(crc32(0, type, length + 4));
    Check(crc == Be32(body + length), "PNG chunk CRC");
    if (std::memcmp(type, "IHDR", 4) == 0) {
      Check(!ihdr && length == 13 && Be32(body) == img.width && Be32(body + 4) == img.height &&
                body[8] == 16 && body[9] == 6,
            "PNG IHDR");
      ihdr = true;
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      idat.insert(idat.end(), body, body + length);
    } else {
      Check(std::memcmp(type, "IEND", 4) == 0 && length == 0, "PNG chunk type");
      iend = true;
    }
    p += 12 + length;
  }
  Check(ihdr && iend, "PNG IHDR and IEND");
  std::vector<uint8_t> want = ExpectedRows(img);
  std::vector<uint8_t> got(want.size() + 1);
  uLongf gotSize = got.size();
  Check(uncompress(got.data(), &gotSize, idat.data(), idat.size()) == Z_OK, "PNG inflate");
  got.resize(gotSize);
  Check(got == want, "PNG rows");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const uint8_t control = data[0];
  const bool raw = control & 1;
  static const int kDepths[] = {0, 4, 8, 16, 24};
  const int depth = kDepths[((control >> 1) & 7) % 5];
  const bool transparency = control & 0x10;
  const bool pastEnd = control & 0x20;
  const bool lenient = control & 0x40;
  int32_t paletteOffset;
  std::memcpy(&paletteOffset, data + 1, 4);
  const uint16_t clutPick = static_cast<uint16_t>(data[5] | data[6] << 8);
  const size_t rowLength = size_t(data[7]) * 2;

  std::vector<uint8_t> bytes(data + 8, data + size);
  if (bytes.empty()) bytes.push_back(0);
  if (raw) {
    bytes.resize((bytes.size() + zp::sector::kSize - 1) / zp::sector::kSize * zp::sector::kSize);
    std::copy(zp::sector::kSync.begin(), zp::sector::kSync.end(), bytes.begin());
  }
  const std::string path = ContainerPath();
  Check(zp::WriteFileReplacing(path, bytes).ok(), "container written");

  const uint64_t byteCount = bytes.size() + (pastEnd ? 4096 : 0);
  zp::OpenFailure why = zp::OpenFailure::kNone;
  zp::OpenOptions options;
  options.lenient = lenient;
  zp::Result<zp::Entry> opened = zp::OpenEntry(path, 0, byteCount, options, &why);
  Check(opened.ok() == (why == zp::OpenFailure::kNone), "failure kind of an opening");
  if (!opened) return 0;
  Check(lenient || opened->header.modeHighBits == 0, "the strict opening sets no bits aside");
  Check(zp::IsTimMode(opened->header.mode), "the mode read is a TIM mode");
  zp::cli::OpenedFind find{path, 0, std::move(*opened), lenient};
  zp::Result<zp::Entry> entry = zp::cli::OverrideDepth(find, depth);
  if (!entry) return 0;
  const zp::TimHeader& h = entry->header;
  Check(zp::InfoRows(h).back().block == "Check", "the Info rows end with the check");
  Check(zp::EntrySize(h) <= bytes.size() + (pastEnd ? 4096 : 0),
        "entry size within the byte count");

  zp::PaletteTable palette;
  if (zp::UsesPaletteFile(h.kind)) {
    std::vector<zp::Rgb> row = zp::RandomPaletteRow(size + control);
    row.resize(rowLength);
    palette = zp::PaletteFromRow(std::move(row));
  } else {
    palette = zp::PaletteFromClut(*entry);
  }
  zp::RenderSettings settings;
  settings.clut = int(clutPick % (size_t(zp::cli::ClutChoices(*entry)) + 2)) - 1;
  settings.paletteOffset = paletteOffset;
  settings.transparency = transparency;
  zp::Result<zp::Rendered> rendered = zp::Render(*entry, palette, settings);
  if (!rendered) return 0;
  const zp::Image& shown = rendered->display;
  const zp::Image& exported = rendered->exported;
  Check(shown.width == h.widthPixels && shown.height == h.imageHeight &&
            shown.pixels.size() == size_t(shown.width) * shown.height &&
            exported.pixels.size() == shown.pixels.size(),
        "image sizes");
  uint64_t clear = 0;
  for (size_t n = 0; n < shown.pixels.size(); ++n) {
    Check(zp::AlphaOf(shown.pixels[n]) == 0xFF, "display alpha");
    if (zp::AlphaOf(exported.pixels[n]) == 0) {
      Check(exported.pixels[n] == 0, "transparent export pixel");
      ++clear;
    } else {
      Check(exported.pixels[n] == shown.pixels[n], "opaque pixel in both images");
    }
  }
  Check(clear == rendered->transparentCount, "transparent pixel count");
  Check(transparency || clear == 0, "transparency off");

  zp::Result<std::vector<uint8_t>> png = zp::EncodePng(exported);
  Check(png.ok(), "PNG encoding");
  CheckPng(*png, exported);
  return 0;
}
