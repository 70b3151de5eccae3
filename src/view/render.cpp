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

// One pixel into both images under the transparency rule: (0,0,0) is
// transparent, (1,0,0) - black with STP - is opaque black.
struct PixelSink {
  uint32_t* display;
  uint32_t* exported;
  bool transparency;
  uint32_t background;
  uint64_t transparent = 0;

  void Put(size_t n, Rgb c) {
    if (transparency) {
      if (c.r == 0 && c.g == 0 && c.b == 0) {
        display[n] = background | 0xFF000000u;
        exported[n] = 0;
        ++transparent;
        return;
      }
      if (c.r == 1 && c.g == 0 && c.b == 0) c.r = 0;
    }
    uint32_t v = Argb(c);
    display[n] = v;
    exported[n] = v;
  }
};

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

  Rendered out;
  out.display.width = out.exported.width = width;
  out.display.height = out.exported.height = height;
  out.display.pixels.resize(count);
  out.exported.pixels.resize(count);
  PixelSink sink{out.display.pixels.data(), out.exported.pixels.data(), settings.transparency,
                 settings.background};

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
      // Indices are at most 255: settle both outputs of each once, and
      // count the transparent pixels by index.
      uint32_t shown[256], exported[256];
      bool clear[256];
      for (int i = 0; i < 256; ++i) {
        PixelSink one{&shown[i], &exported[i], settings.transparency, settings.background};
        one.Put(0,
                IndexedColour(entry, palette, settings.clut, settings.paletteOffset, uint16_t(i)));
        clear[i] = one.transparent != 0;
      }
      uint64_t uses[256] = {};
      const uint16_t* px = entry.pixels.data();
      uint32_t* display = out.display.pixels.data();
      uint32_t* exportedOut = out.exported.pixels.data();
      for (size_t n = 0; n < count; ++n) {
        const uint8_t i = static_cast<uint8_t>(px[n]);
        display[n] = shown[i];
        exportedOut[n] = exported[i];
        ++uses[i];
      }
      for (int i = 0; i < 256; ++i)
        if (clear[i]) sink.transparent += uses[i];
      break;
    }
    case kKind16:
    case kKind16Clut:
      if (entry.pixels.size() != count) return Status::Fail("The find's pixels were not unpacked");
      for (size_t n = 0; n < count; ++n) sink.Put(n, ColourFrom16(entry.pixels[n]));
      break;
    case kKind24:
    case kKind24Clut:
      if (entry.pixels24.size() != count)
        return Status::Fail("The find's pixels were not unpacked");
      // Byte 0 is red; the transparency rule does not apply to 24-bit data.
      for (size_t n = 0; n < count; ++n) {
        uint32_t v = entry.pixels24[n];
        uint32_t argb = 0xFF000000u | ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
        out.display.pixels[n] = argb;
        out.exported.pixels[n] = argb;
      }
      break;
    default:
      return Status::Fail("Unknown kind " + std::to_string(h.kind));
  }
  out.transparentCount = sink.transparent;
  return out;
}

}  // namespace zp
