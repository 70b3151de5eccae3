// The palette table and the render of a find into its two images.
#include "view/decode.h"

namespace zp {

PaletteTable PaletteFromClut(const Entry& entry) {
  PaletteTable t;
  const uint16_t colours = entry.header.clutColours;
  if (colours == 0) return t;
  const size_t count = entry.clut.size() / colours;
  t.rows.resize(count);
  for (size_t r = 0; r < count; ++r) {
    t.rows[r].resize(colours);
    for (size_t k = 0; k < colours; ++k) t.rows[r][k] = ColourFrom16(entry.clut[r * colours + k]);
  }
  return t;
}

PaletteTable PaletteFromRow(std::vector<Rgb> row) {
  PaletteTable t;
  t.rows.push_back(std::move(row));
  return t;
}

Rgb IndexedColour(const Entry& entry, const PaletteTable& palette, int clut, int offset,
                  uint16_t index) {
  // 64 bits: any offset the caller passes, added to any index, fits.
  const int64_t s = int64_t(index) + offset;
  if (UsesPaletteFile(entry.header.kind)) {
    if (palette.rows.empty()) return Rgb{};
    const std::vector<Rgb>& row = palette.rows[0];
    const int64_t length = static_cast<int64_t>(row.size());
    // s > 0: s mod 256; s < 0: (L + s) mod 256. A negative remainder or an
    // index past the row's end has no colour: black.
    int64_t i = s >= 0 ? s % 256 : (length + s) % 256;
    if (i < 0 || i >= length) return Rgb{};
    return row[size_t(i)];
  }
  const int64_t n = entry.header.clutColours;
  if (n == 0 || clut < 0 || size_t(clut) >= palette.rows.size()) return Rgb{};
  const std::vector<Rgb>& row = palette.rows[size_t(clut)];
  int64_t i = s % n;
  if (i < 0) i += n;
  if (size_t(i) >= row.size()) return Rgb{};
  return row[size_t(i)];
}

namespace {

// The exported pixel of a colour under the transparency rule: (0,0,0) is
// transparent (0x00000000), (1,0,0) - black with STP - is opaque black.
// Every other colour is opaque, so an exported pixel is 0 exactly when it is
// transparent, and the display image shows the background there.
uint32_t ExportedPixel(Rgb c, bool transparency) {
  if (transparency) {
    if (c.r == 0 && c.g == 0 && c.b == 0) return 0;
    if (c.r == 1 && c.g == 0 && c.b == 0) c.r = 0;
  }
  return Argb(c);
}

// The exported pixel of every 16-bit value, built once per transparency mode.
const uint32_t* SixteenBitPixels(bool transparency) {
  static const std::vector<uint32_t> tables[2] = {
      [] {
        std::vector<uint32_t> t(size_t(1) << 16);
        for (size_t v = 0; v < t.size(); ++v)
          t[v] = ExportedPixel(ColourFrom16(uint16_t(v)), false);
        return t;
      }(),
      [] {
        std::vector<uint32_t> t(size_t(1) << 16);
        for (size_t v = 0; v < t.size(); ++v) t[v] = ExportedPixel(ColourFrom16(uint16_t(v)), true);
        return t;
      }(),
  };
  return tables[transparency ? 1 : 0].data();
}

// Both images of `count` stored values through `table` (mask keeps a value
// inside it); returns the number of transparent pixels. One pass, no branch
// per pixel.
uint64_t PutThrough(const uint32_t* table, uint32_t mask, const uint16_t* values, size_t count,
                    uint32_t background, uint32_t* display, uint32_t* exported) {
  uint64_t clear = 0;
  for (size_t n = 0; n < count; ++n) {
    const uint32_t e = table[values[n] & mask];
    exported[n] = e;
    display[n] = e != 0 ? e : background;
    clear += e == 0;
  }
  return clear;
}

}  // namespace

Result<Rendered> Render(const Entry& entry, const PaletteTable& palette,
                        const RenderSettings& settings) {
  const TimHeader& h = entry.header;
  if (IsMixedKind(h.kind) || h.mode == 4 || h.mode == 12)
    return Status::Fail(std::string("A find of kind \"") + std::string(ModeName(h.kind)) +
                        "\" has no image");
  const uint32_t width = h.widthPixels;
  const uint32_t height = h.imageHeight;
  const size_t count = size_t(width) * height;
  const uint32_t background = settings.background | 0xFF000000u;

  Rendered out;
  out.display.width = out.exported.width = width;
  out.display.height = out.exported.height = height;

  switch (h.kind) {
    case kKind4Clut:
    case kKind8Clut:
    case kKind4NoClut:
    case kKind8NoClut: {
      if (entry.pixels.size() != count) return Status::Fail("The find's pixels were not unpacked");
      if (UsesPaletteFile(h.kind)
              ? palette.rows.empty()
              : size_t(settings.clut) >= palette.rows.size() || settings.clut < 0)
        return Status::Fail("CLUT " + std::to_string(int64_t(settings.clut) + 1) +
                            " is not in the palette");
      // Indices are at most 255: the CLUT row under the offset, expanded
      // once into exported pixels.
      uint32_t row[256];
      for (int i = 0; i < 256; ++i)
        row[i] = ExportedPixel(
            IndexedColour(entry, palette, settings.clut, settings.paletteOffset, uint16_t(i)),
            settings.transparency);
      out.display.pixels.resize(count);
      out.exported.pixels.resize(count);
      out.transparentCount = PutThrough(row, 0xFF, entry.pixels.data(), count, background,
                                        out.display.pixels.data(), out.exported.pixels.data());
      break;
    }
    case kKind16:
    case kKind16Clut:
      if (entry.pixels.size() != count) return Status::Fail("The find's pixels were not unpacked");
      out.display.pixels.resize(count);
      out.exported.pixels.resize(count);
      out.transparentCount =
          PutThrough(SixteenBitPixels(settings.transparency), 0xFFFF, entry.pixels.data(), count,
                     background, out.display.pixels.data(), out.exported.pixels.data());
      break;
    case kKind24:
    case kKind24Clut: {
      if (entry.pixels24.size() != count)
        return Status::Fail("The find's pixels were not unpacked");
      // Byte 0 is red; the transparency rule does not apply to 24-bit data.
      out.exported.pixels.resize(count);
      uint32_t* exported = out.exported.pixels.data();
      const uint32_t* px = entry.pixels24.data();
      for (size_t n = 0; n < count; ++n) {
        const uint32_t v = px[n];
        exported[n] = 0xFF000000u | ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
      }
      out.display.pixels = out.exported.pixels;
      break;
    }
    default:
      return Status::Fail("Unknown kind " + std::to_string(h.kind));
  }
  return out;
}

}  // namespace zp
