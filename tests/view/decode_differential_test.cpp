// The table-driven unpack and render against a plain pixel-by-pixel
// reference over generated finds: every depth with and without CLUT, bit-depth
// overrides, odd widths, data cut short by the end of the file, finds of raw
// images whose data the sector gaps cut anywhere, both transparency modes,
// palette offsets on both sides, and palette rows shorter than 256 colours.
#include <gtest/gtest.h>

#include <random>

#include "core/sector.h"
#include "support/tim_builder.h"
#include "view/decode.h"
#include "view/entry.h"

namespace zp {
namespace {

using test::BuildTim;
using test::TimSpec;

// The bytes the cursor visits from `offset` to the end of the container,
// one step at a time.
std::vector<uint8_t> StreamOf(const std::vector<uint8_t>& container, bool raw, uint64_t offset) {
  std::vector<uint8_t> out;
  for (uint64_t p = CursorStep(raw, offset); p < container.size(); p = CursorStep(raw, p + 1))
    out.push_back(container[p]);
  return out;
}

// The stored value of pixel i, straight from the find's stream of bytes, by
// the rules: 4-bit low nibble first, 8-bit a byte, 16-bit a little-endian
// word, each within the image data; 24-bit three bytes in rows that end in
// a pad byte when their width is odd, for the pixels whose place in unpadded
// rows starts within the image data. A value whose bytes are not all in the
// stream is 0.
uint32_t PlainValue(const std::vector<uint8_t>& stream, size_t dataStart, const TimHeader& h,
                    size_t i) {
  const size_t width = h.widthPixels;
  const size_t dataBytes = size_t(2) * h.imageWidth * h.imageHeight;
  auto byte = [&](size_t k, uint32_t& out) {
    if (k >= dataBytes || dataStart + k >= stream.size()) return false;
    out = stream[dataStart + k];
    return true;
  };
  uint32_t b0 = 0, b1 = 0;
  switch (h.kind) {
    case kKind4Clut:
    case kKind4NoClut:
      return byte(i / 2, b0) ? (b0 >> (4 * (i % 2))) & 0x0F : 0;
    case kKind8Clut:
    case kKind8NoClut:
      return byte(i, b0) ? b0 : 0;
    case kKind16:
    case kKind16Clut:
      return byte(2 * i, b0) && byte(2 * i + 1, b1) ? b0 | (b1 << 8) : 0;
    default: {
      if (3 * i >= dataBytes) return 0;
      const size_t rowBytes = 3 * width + (width % 2);
      const size_t at = dataStart + (i / width) * rowBytes + (i % width) * 3;
      if (at + 3 > stream.size()) return 0;
      return uint32_t(stream[at]) | (uint32_t(stream[at + 1]) << 8) |
             (uint32_t(stream[at + 2]) << 16);
    }
  }
}

// The colour of a stored index: kinds 4 and 8 wrap (index + offset) into
// the selected CLUT; kinds 41 and 81 take it modulo 256 in the palette
// file's row (from its end when negative), black past the row.
Rgb PlainIndexColour(const TimHeader& h, const std::vector<uint16_t>& clut,
                     const std::vector<Rgb>& fileRow, int selected, int offset, uint32_t index) {
  const int64_t s = int64_t(index) + offset;
  if (UsesPaletteFile(h.kind)) {
    const int64_t length = int64_t(fileRow.size());
    const int64_t i = s >= 0 ? s % 256 : (length + s) % 256;
    return i >= 0 && i < length ? fileRow[size_t(i)] : Rgb{};
  }
  const int64_t n = h.clutColours;
  const int64_t i = ((s % n) + n) % n;
  return ColourFrom16(clut[size_t(selected * n + i)]);
}

struct Case {
  std::vector<uint8_t> tim;
  size_t have = 0;  // bytes of the TIM in the file
  bool raw = false;
  uint64_t offset = 0;  // of the find in its container
  int depth = 0;        // a bit-depth override: 4, 8, 16 or 24; 0 for none
};

uint8_t ModeOfDepth(int depth, bool clut) {
  const uint8_t base = depth == 4 ? 0 : depth == 8 ? 1 : depth == 16 ? 2 : 3;
  return uint8_t(base | (clut ? 8 : 0));
}

// The container of a case: the find at its offset, cut after `have` bytes
// of it, in a plain file or in whole sectors of a raw image.
std::vector<uint8_t> ContainerOf(const Case& c) {
  if (!c.raw) {
    std::vector<uint8_t> out(c.offset, 0xEE);
    out.insert(out.end(), c.tim.begin(), c.tim.begin() + long(c.have));
    return out;
  }
  const uint64_t end = StreamEnd(true, c.offset, c.have);
  std::vector<uint8_t> out =
      test::BlankRawImage((end + sector::kSize - 1) / sector::kSize, /*fill=*/0xEE);
  uint64_t p = c.offset;
  for (size_t k = 0; k < c.have; ++k) {
    p = CursorStep(true, p);
    out[p++] = c.tim[k];
  }
  return out;
}

TEST(DecodeDifferential, TablesMatchThePlainRuleOnGeneratedFinds) {
  test::TempDir dir;
  std::mt19937 rng(20261213);
  auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
  const uint8_t modes[] = {0, 1, 2, 3, 8, 9, 10, 11};
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TimSpec spec;
    spec.mode = modes[pick(8)];
    spec.width = uint16_t(2 + pick(36));  // odd and even: any 24-bit padding
    spec.height = uint16_t(1 + pick(23));
    spec.seed = 1 + rng();
    const bool hasClut = spec.mode >= 8;
    if (hasClut) {
      spec.clutColours = uint16_t(1 + pick(round % 3 == 0 ? 300 : 16));
      spec.clutCount = uint16_t(1 + pick(3));
      spec.clut.resize(size_t(spec.clutColours) * spec.clutCount);
      for (uint16_t& word : spec.clut)
        word = pick(4) == 0 ? uint16_t(pick(2) << 15) : uint16_t(rng());
    }
    // Runs of equal values, zeros and STP-only words among them, so both
    // transparency rules and the index counts meet real cases.
    spec.data.resize(size_t(2) * spec.width * spec.height);
    for (size_t k = 0; k < spec.data.size(); ++k)
      spec.data[k] = pick(4) == 0 ? 0 : pick(6) == 0 ? 0x80 : uint8_t(rng());
    Case c;
    c.tim = BuildTim(spec);
    const size_t dataStart =
        8 + (hasClut ? 12 + size_t(2) * spec.clutColours * spec.clutCount : 0) + 12;
    c.have = pick(4) == 0 ? dataStart + pick(uint32_t(c.tim.size() - dataStart) + 1) : c.tim.size();
    c.raw = pick(2) == 0;
    c.offset = c.raw ? sector::kPayloadOffset + pick(3 * sector::kPayloadSize) : pick(5);
    if (c.raw && (c.offset - sector::kPayloadOffset) >= sector::kPayloadSize) {
      // On a payload byte of a later sector, as the scanner reports finds.
      const uint64_t k = c.offset - sector::kPayloadOffset;
      c.offset = (k / sector::kPayloadSize) * sector::kSize + sector::kPayloadOffset +
                 k % sector::kPayloadSize;
    }
    c.depth = pick(3) == 0 ? int(4u << pick(3)) : 0;
    if (pick(8) == 0) c.depth = 24;

    const std::string path = dir / "find.bin";
    const std::vector<uint8_t> container = ContainerOf(c);
    test::WriteBytes(path, container);
    const std::vector<uint8_t> stream = StreamOf(container, c.raw, c.offset);
    Result<Entry> first = OpenEntry(path, c.offset, c.tim.size());
    ASSERT_TRUE(first.ok()) << first.message();
    Entry e = *first;
    if (c.depth) {
      OpenOptions o;
      o.mode = OpenMode::kKeepIdFlags;
      o.kept = first->header;
      o.kept.mode = ModeOfDepth(c.depth, hasClut);
      Result<Entry> over = OpenEntry(path, c.offset, c.tim.size(), o);
      ASSERT_TRUE(over.ok()) << over.message();
      e = *over;
    }
    const TimHeader& h = e.header;
    const size_t count = size_t(h.widthPixels) * h.imageHeight;
    SCOPED_TRACE("mode " + std::to_string(h.mode) + ", " + std::to_string(h.widthPixels) + " x " +
                 std::to_string(h.imageHeight) + ", " + std::to_string(c.have) + " of " +
                 std::to_string(c.tim.size()) + " bytes" + (c.raw ? ", raw" : "") + " at " +
                 std::to_string(c.offset));

    std::vector<uint32_t> values(count);
    for (size_t i = 0; i < count; ++i) values[i] = PlainValue(stream, dataStart, h, i);
    const bool is24 = h.kind == kKind24 || h.kind == kKind24Clut;
    for (size_t i = 0; i < count; ++i)
      ASSERT_EQ(is24 ? e.pixels24[i] : uint32_t(e.pixels[i]), values[i]) << "pixel " << i;
    ASSERT_EQ(is24 ? e.pixels24.size() : e.pixels.size(), count);

    // A palette file's row of 1..256 colours for kinds 41 and 81, black and
    // STP black among them.
    std::vector<Rgb> fileRow(1 + pick(256));
    for (Rgb& colour : fileRow)
      colour = ColourFrom16(pick(3) == 0 ? uint16_t(pick(2) << 15) : uint16_t(rng()));
    const PaletteTable palette =
        UsesPaletteFile(h.kind) ? PaletteFromRow(fileRow) : PaletteFromClut(e);

    RenderSettings s;
    s.clut = hasClut ? int(pick(spec.clutCount)) : 0;
    s.paletteOffset = pick(2) == 0 ? 0 : int(pick(601)) - 300;
    s.transparency = pick(2) == 0;
    s.background = rng();
    Result<Rendered> r = Render(e, palette, s);
    ASSERT_TRUE(r.ok()) << r.message();
    ASSERT_EQ(r->display.pixels.size(), count);
    ASSERT_EQ(r->exported.pixels.size(), count);
    uint64_t transparent = 0;
    for (size_t i = 0; i < count; ++i) {
      Rgb colour;
      bool clear = false;
      if (is24) {
        colour = Rgb{uint8_t(values[i]), uint8_t(values[i] >> 8), uint8_t(values[i] >> 16)};
      } else {
        colour = IsIndexedKind(h.kind)
                     ? PlainIndexColour(h, e.clut, fileRow, s.clut, s.paletteOffset, values[i])
                     : ColourFrom16(uint16_t(values[i]));
        if (s.transparency && colour == Rgb{0, 0, 0}) clear = true;
        if (s.transparency && colour == Rgb{1, 0, 0}) colour = Rgb{0, 0, 0};
      }
      transparent += clear;
      const uint32_t shown = clear ? (s.background | 0xFF000000u) : Argb(colour);
      ASSERT_EQ(r->display.pixels[i], shown) << "pixel " << i;
      ASSERT_EQ(r->exported.pixels[i], clear ? 0u : Argb(colour)) << "pixel " << i;
    }
    EXPECT_EQ(r->transparentCount, transparent);
  }
}

}  // namespace
}  // namespace zp
