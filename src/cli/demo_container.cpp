/*
 * Builds a small raw CD image that holds one TIM of each mode the scanner accepts, plus one TIM
 * whose image block length is wrong, and can write it to a file. DemoPieces draws each picture on
 * a Canvas with the bitmap font and the hue helpers. MakeTim packs each picture, through
 * PackPixels, into complete TIM bytes. BuildDemoContainer joins those TIMs with filler text into
 * one payload stream and records where each lands in the final image. It then cuts the stream into
 * sectors and gives each sector a header and regenerated error-correction data; WriteDemoContainer
 * only adds the file write.
 */
#include "cli/demo_container.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "core/container.h"
#include "core/ecc.h"
#include "core/file_io.h"
#include "core/sector_header.h"
#include "core/tim.h"

namespace zp::cli {

namespace {

// Eight bits per channel; Psx keeps only the top five of each when a colour is stored.
struct Rgb {
  uint8_t r, g, b;
};

// A drawing: either palette indices or direct colours, one per pixel.
struct Canvas {
  int width = 0;
  int height = 0;
  // Filled only by IndexCanvas, row-major at y * width + x; a colour canvas leaves it empty.
  std::vector<uint8_t> index;
  // Filled only by ColourCanvas; PackPixels' 16-bit branch tests this for emptiness to choose
  // between index and colour.
  std::vector<Rgb> colour;
};

// 5 x 7 glyphs, one row per byte, bit 4 the leftmost column.
struct Glyph {
  char c;
  std::array<uint8_t, 7> rows;
};
// Holds only the characters the demo labels use; any other character draws nothing but still takes
// its cell.
constexpr Glyph kFont[] = {
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
};

// Linear search; nullptr for a character not in kFont.
const Glyph* FindGlyph(char c) {
  for (const Glyph& g : kFont)
    if (g.c == c) return &g;
  return nullptr;
}

// Calls plot(x, y) for every lit pixel of `text` at (x0, y0), scaled.
template <typename Plot>
void DrawText(std::string_view text, int x0, int y0, int scale, Plot plot) {
  // Every character, drawn or not, moves the pen 6 * scale columns: 5 glyph columns plus a
  // one-column gap. At scale 4 the second character starts 24 pixels to the right.
  for (char c : text) {
    if (const Glyph* g = FindGlyph(c)) {
      // Each lit glyph bit becomes a scale by scale block. plot gets the coordinates unchecked, so
      // callers place text where every block falls inside their canvas.
      for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 5; ++col)
          if (g->rows[row] & (0x10 >> col))
            for (int dy = 0; dy < scale; ++dy)
              for (int dx = 0; dx < scale; ++dx) plot(x0 + col * scale + dx, y0 + row * scale + dy);
    }
    x0 += 6 * scale;
  }
}

Canvas IndexCanvas(int w, int h) {
  Canvas c;
  c.width = w;
  c.height = h;
  // All pixels start at index 0.
  c.index.assign(static_cast<size_t>(w * h), 0);
  return c;
}

Canvas ColourCanvas(int w, int h) {
  Canvas c;
  c.width = w;
  c.height = h;
  // All pixels start black.
  c.colour.assign(static_cast<size_t>(w * h), Rgb{0, 0, 0});
  return c;
}

// A PlayStation colour: 5 bits each of red (low), green, blue, STP clear.
uint16_t Psx(Rgb c) {
  // Keeps the top five bits of each channel. For example, {255, 128, 0} gives 31 | 16 << 5 =
  // 0x021F.
  return static_cast<uint16_t>((c.r >> 3) | ((c.g >> 3) << 5) | ((c.b >> 3) << 10));
}

// Walks a six-segment hue wheel with 256 steps per segment; one channel sits at `light` while
// another ramps up or down. For step 1 of 4 at light 255: h = 384, seg 1, f 128, up 128, down 127,
// giving {127, 255, 0}.
Rgb Hue(int step, int steps, uint8_t light) {
  int h = step * 6 * 256 / steps;
  int seg = h / 256, f = h % 256;
  uint8_t up = static_cast<uint8_t>(f * light / 255), down = static_cast<uint8_t>(light - up);
  switch (seg % 6) {
    case 0:
      return {light, up, 0};
    case 1:
      return {down, light, 0};
    case 2:
      return {0, light, up};
    case 3:
      return {0, down, light};
    case 4:
      return {up, 0, light};
    default:
      return {light, 0, down};
  }
}

// TIM fields are little-endian, so the low byte goes first.
void PutLe16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void PutLe32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// The pixel rows of a canvas in the mode's format, and their width in units.
std::vector<uint8_t> PackPixels(const Canvas& c, uint8_t mode, uint16_t& units) {
  std::vector<uint8_t> out;
  int base = mode & 7;  // 0 4-bit, 1 8-bit, 2 16-bit, 3 24-bit, 4 mixed
  // Each row is rounded up to whole 16-bit units. A 33-pixel row takes 18 bytes at 4 bits, 34 at 8
  // bits and 100 at 24 bits (99 bytes plus one zero pad). Modes 2 and 4 (mixed) both use two bytes
  // per pixel.
  int rowBytes = base == 0   ? (c.width + 3) / 4 * 2
                 : base == 1 ? (c.width + 1) / 2 * 2
                 : base == 3 ? (c.width * 3 + 1) / 2 * 2
                             : c.width * 2;
  units = static_cast<uint16_t>(rowBytes / 2);
  for (int y = 0; y < c.height; ++y) {
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes), 0);
    for (int x = 0; x < c.width; ++x) {
      size_t i = static_cast<size_t>(y * c.width + x);
      if (base == 0) {
        // The even (left) pixel goes in the low nibble and the odd pixel in the high nibble.
        row[x / 2] |= static_cast<uint8_t>((c.index[i] & 0x0F) << ((x & 1) * 4));
      } else if (base == 1) {
        row[x] = c.index[i];
      } else if (base == 3) {
        // 24-bit pixels are stored as raw r, g, b bytes with no 5-bit reduction.
        row[x * 3] = c.colour[i].r;
        row[x * 3 + 1] = c.colour[i].g;
        row[x * 3 + 2] = c.colour[i].b;
      } else {
        // An index canvas in 16-bit or mixed mode copies the index into all three 5-bit fields;
        // index 2 gives 0x0842, a dark grey.
        uint16_t v =
            c.colour.empty() ? static_cast<uint16_t>(c.index[i] * 0x0421u) : Psx(c.colour[i]);
        row[x * 2] = static_cast<uint8_t>(v);
        row[x * 2 + 1] = static_cast<uint8_t>(v >> 8);
      }
    }
    // Padding bytes in the row stay zero and are copied too.
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// A whole TIM. `cluts` holds colours per CLUT x number of CLUTs colours.
std::vector<uint8_t> MakeTim(uint8_t mode, const Canvas& c, const std::vector<Rgb>& cluts,
                             uint16_t coloursPerClut, int32_t lengthError = 0) {
  // The id byte comes first, then the mode in the flag word.
  std::vector<uint8_t> t = {tim::kId, 0, 0, 0, mode, 0, 0, 0};
  // A CLUT block is written only for modes that ModeHasClut accepts; other modes go straight to
  // the image block.
  if (ModeHasClut(mode)) {
    // For example, four CLUTs of 16 colours give 64 entries, a count of 4, and a block length of
    // kBlockHeaderSize + 128.
    uint16_t count = static_cast<uint16_t>(cluts.size() / coloursPerClut);
    PutLe32(t, static_cast<uint32_t>(tim::kBlockHeaderSize + cluts.size() * 2));
    PutLe16(t, 0);    // CLUT origin x
    PutLe16(t, 480);  // CLUT origin y
    // The CLUT's width is its colour count and its height is the number of CLUTs.
    PutLe16(t, coloursPerClut);
    PutLe16(t, count);
    for (Rgb colour : cluts) PutLe16(t, Psx(colour));
  }
  uint16_t units = 0;
  std::vector<uint8_t> pixels = PackPixels(c, mode, units);
  // lengthError is added to the stated length only; the pixels written stay the same, so a
  // positive value claims bytes that do not follow.
  PutLe32(t, static_cast<uint32_t>(tim::kBlockHeaderSize + pixels.size() + lengthError));
  PutLe16(t, 640);  // image origin x
  PutLe16(t, 0);    // image origin y
  // The width is in 16-bit units from PackPixels, not in pixels.
  PutLe16(t, units);
  PutLe16(t, static_cast<uint16_t>(c.height));
  t.insert(t.end(), pixels.begin(), pixels.end());
  return t;
}

// Gives n evenly spaced hues, all at the brightness `light`.
std::vector<Rgb> Rainbow(int n, uint8_t light) {
  std::vector<Rgb> p;
  for (int k = 0; k < n; ++k) p.push_back(Hue(k, n, light));
  return p;
}

}  // namespace

namespace {

// `good` records whether the scanner is expected to accept the piece; BuildDemoContainer copies it
// into DemoTim.
struct Piece {
  std::string label;
  uint8_t mode;
  bool good;
  std::vector<uint8_t> bytes;
};

// The order of pieces here becomes their order in the container.
std::vector<Piece> DemoPieces() {
  std::vector<Piece> pieces;
  {  // 4-bit with 4 CLUTs: checkerboard and "4C", each CLUT a different pair of colours
    Canvas c = IndexCanvas(64, 32);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 64; ++x) c.index[y * 64 + x] = ((x / 8 + y / 8) % 2) ? 1 : 2;
    DrawText("4C", 8, 2, 4, [&](int x, int y) { c.index[y * 64 + x] = 15; });
    std::vector<Rgb> cluts;
    for (int k = 0; k < 4; ++k) {
      // Entries 1 and 2 change with k, so the same pixels show a different pair of colours under
      // each CLUT; entry 15 stays white for the text.
      std::vector<Rgb> clut(16, Rgb{8, 8, 8});
      clut[1] = Hue(k, 4, 255);
      clut[2] = Hue(k, 4, 120);
      clut[15] = Rgb{255, 255, 255};
      cluts.insert(cluts.end(), clut.begin(), clut.end());
    }
    pieces.push_back({"4-bit, 4 CLUTs", 8, true, MakeTim(8, c, cluts, 16)});
  }
  {  // 8-bit with CLUT: diagonal rainbow and "8C"
    Canvas c = IndexCanvas(64, 64);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) c.index[y * 64 + x] = static_cast<uint8_t>((x + y) * 2 % 255);
    DrawText("8C", 10, 18, 4, [&](int x, int y) { c.index[y * 64 + x] = 255; });
    std::vector<Rgb> clut = Rainbow(255, 230);
    clut.push_back(Rgb{255, 255, 255});
    pieces.push_back({"8-bit, 1 CLUT", 9, true, MakeTim(9, c, clut, 256)});
  }
  {  // 16-bit: red across, green down, "16"
    Canvas c = ColourCanvas(64, 64);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x)
        c.colour[y * 64 + x] = Rgb{static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 4), 96};
    DrawText("16", 8, 18, 4, [&](int x, int y) { c.colour[y * 64 + x] = Rgb{255, 255, 255}; });
    pieces.push_back({"16-bit", 2, true, MakeTim(2, c, {}, 0)});
  }
  {  // 24-bit, 33 pixels wide: blue across, red down, "24"
    // The odd width makes 99 pixel bytes per row, which exercises the zero pad byte.
    Canvas c = ColourCanvas(33, 32);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 33; ++x)
        c.colour[y * 33 + x] = Rgb{static_cast<uint8_t>(y * 8), 40, static_cast<uint8_t>(x * 7)};
    DrawText("24", 5, 9, 2, [&](int x, int y) { c.colour[y * 33 + x] = Rgb{255, 255, 0}; });
    pieces.push_back({"24-bit, 33 pixels wide", 3, true, MakeTim(3, c, {}, 0)});
  }
  {  // 4-bit without CLUT: fine checkerboard and "4N"
    Canvas c = IndexCanvas(32, 32);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) c.index[y * 32 + x] = ((x / 4 + y / 4) % 2) ? 3 : 9;
    DrawText("4N", 4, 9, 2, [&](int x, int y) { c.index[y * 32 + x] = 15; });
    pieces.push_back({"4-bit, no CLUT", 0, true, MakeTim(0, c, {}, 0)});
  }
  {  // 8-bit without CLUT: horizontal bands and "8N"
    Canvas c = IndexCanvas(32, 32);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) c.index[y * 32 + x] = static_cast<uint8_t>(y * 8);
    DrawText("8N", 4, 9, 2, [&](int x, int y) { c.index[y * 32 + x] = 255; });
    pieces.push_back({"8-bit, no CLUT", 1, true, MakeTim(1, c, {}, 0)});
  }
  {  // 16-bit with a CLUT: vertical stripes and "16C"
    Canvas c = ColourCanvas(40, 24);
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 40; ++x) c.colour[y * 40 + x] = Hue(x / 5, 8, 200);
    DrawText("16C", 2, 5, 2, [&](int x, int y) { c.colour[y * 40 + x] = Rgb{0, 0, 0}; });
    // Mode 10 packs 16-bit pixels and also writes a 16-colour CLUT block.
    pieces.push_back({"16-bit with CLUT", 10, true, MakeTim(10, c, Rainbow(16, 255), 16)});
  }
  {  // 24-bit with a CLUT: grey ramp and "24C"
    Canvas c = ColourCanvas(40, 24);
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 40; ++x) {
        uint8_t v = static_cast<uint8_t>(x * 6);
        c.colour[y * 40 + x] = Rgb{v, v, v};
      }
    DrawText("24C", 2, 5, 2, [&](int x, int y) { c.colour[y * 40 + x] = Rgb{255, 0, 0}; });
    pieces.push_back({"24-bit with CLUT", 11, true, MakeTim(11, c, Rainbow(16, 255), 16)});
  }
  {  // Mixed kinds: listed, not drawn
    Canvas c = IndexCanvas(16, 16);
    // The same canvas is packed twice; for mixed modes PackPixels uses two bytes per pixel built
    // from the index.
    DrawText("M", 5, 4, 1, [&](int x, int y) { c.index[y * 16 + x] = 200; });
    pieces.push_back({"mixed", 4, true, MakeTim(4, c, {}, 0)});
    pieces.push_back({"mixed with CLUT", 12, true, MakeTim(12, c, Rainbow(16, 255), 16)});
  }
  {  // A bad find: 16-bit whose image block length is 12 bytes too large; "BAD" on an X
    Canvas c = ColourCanvas(48, 32);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 48; ++x)
        c.colour[y * 48 + x] =
            (x * 2 / 3 == y || (47 - x) * 2 / 3 == y) ? Rgb{255, 40, 40} : Rgb{40, 40, 40};
    DrawText("BAD", 6, 12, 2, [&](int x, int y) { c.colour[y * 48 + x] = Rgb{255, 255, 255}; });
    // lengthError 12 makes the image block claim 12 more bytes than it holds; `good` false marks
    // this as the expected rejection.
    pieces.push_back({"bad image block length", 2, false, MakeTim(2, c, {}, 0, 12)});
  }
  return pieces;
}

// Maps a payload stream offset to a raw image offset by skipping the non-payload bytes of every
// sector before it. Stream offset 2 * kPayloadSize + 10 maps to 2 * kSize + kPayloadOffset + 10.
uint64_t ContainerOffset(uint64_t streamOffset) {
  return streamOffset / sector::kPayloadSize * sector::kSize + sector::kPayloadOffset +
         streamOffset % sector::kPayloadSize;
}

}  // namespace

DemoContainer BuildDemoContainer() {
  DemoContainer demo;
  std::vector<uint8_t> stream;
  const std::string_view filler = "Zorbit+ demo container. ";
  // The filler and the zero padding come before each TIM, so every TIM starts at a multiple of 4
  // in the stream.
  for (Piece& p : DemoPieces()) {
    // Some text between the TIMs, as in a real archive.
    stream.insert(stream.end(), filler.begin(), filler.end());
    while (stream.size() % 4 != 0) stream.push_back(0);
    // The offset is taken before the TIM bytes are appended, so it points at the TIM's first byte.
    demo.tims.push_back({p.label, p.mode, p.good, ContainerOffset(stream.size()), p.bytes.size()});
    stream.insert(stream.end(), p.bytes.begin(), p.bytes.end());
  }
  stream.insert(stream.end(), filler.begin(), filler.end());

  // Rounds up to whole sectors; the last payload is zero-filled.
  uint64_t sectors = (stream.size() + sector::kPayloadSize - 1) / sector::kPayloadSize;
  stream.resize(sectors * sector::kPayloadSize, 0);
  demo.image.assign(sectors * sector::kSize, 0);
  for (uint64_t n = 0; n < sectors; ++n) {
    uint8_t* s = demo.image.data() + n * sector::kSize;
    // Each sector gets its own number n in its header.
    sector::WriteMode2Form1Header(s, n);
    std::memcpy(s + sector::kPayloadOffset, stream.data() + n * sector::kPayloadSize,
                sector::kPayloadSize);
    // This runs after the header and payload are in place, so the EDC and parity cover the final
    // bytes.
    ecc::RegenerateSector(s);
  }
  return demo;
}

// The returned DemoContainer carries the TIM list, so the caller knows where each TIM starts; a
// write failure returns only the Status.
Result<DemoContainer> WriteDemoContainer(const std::string& path) {
  DemoContainer demo = BuildDemoContainer();
  Status s = WriteFileReplacing(path, demo.image);
  if (!s) return s;
  return demo;
}

}  // namespace zp::cli
