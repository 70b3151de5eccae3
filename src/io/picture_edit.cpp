/*
 * Converts between a decoded find and a PngPicture in both directions. ExportPicture builds the
 * picture from the entry's decoded pixels and, for indexed kinds, builds a palette from the chosen
 * CLUT or palette row. ImportPicture writes a picture into a copy of the find's bytes and replaces
 * them only once every check has passed. IndexColours and ValueFor give both directions the same
 * view of the colours as 16-bit values. ImportPictureInto first tries the import in memory to spot
 * a picture that changes nothing, and only otherwise takes the EditFind path.
 */
#include "io/picture_edit.h"

#include <algorithm>

#include "core/container.h"
#include "core/file_io.h"
#include "core/hex.h"
#include "core/tim.h"

namespace zp {

namespace {

bool IsFourBit(uint8_t kind) {
  return kind == kKind4Clut || kind == kKind4NoClut;
}

// Indices a 4- or 8-bit find can hold, and so the palette size of its picture.
size_t IndexCount(uint8_t kind) {
  return IsFourBit(kind) ? 16 : 256;
}

// Turns a pixel index into its column and row: pixel 13 of a 5-wide picture is "(3, 2)".
std::string Pixel(size_t i, uint32_t width) {
  return "(" + std::to_string(i % width) + ", " + std::to_string(i / width) + ")";
}

// Alpha is shown only when it is not opaque, as in "(248, 0, 0, alpha 0)".
std::string ColourText(const Rgba8& c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
         (c.a != 0xFF ? ", alpha " + std::to_string(c.a) : std::string()) + ")";
}

// A 16-bit value for a picture colour that stands where `old` stood. Alpha
// 0 is the transparent value 0x0000; a partly transparent colour gets the
// STP bit; an opaque one keeps the STP bit of `old`, and an opaque black
// that would lose its visibility (0x0000 where `old` was not) gets it too.
uint16_t ValueFor(const Rgba8& c, uint16_t old, bool withAlpha) {
  if (withAlpha && c.a == 0) return 0;
  uint16_t v = Reduce5(c.r, c.g, c.b);
  // Red 248 at alpha 128 reduces to 0x001F and is stored as 0x801F.
  if (withAlpha && c.a < 0xFF) return static_cast<uint16_t>(v | kStpBit);
  v = static_cast<uint16_t>(v | (old & kStpBit));
  // Opaque black over an old 0x0001 would become 0x0000, which reads as transparent, so it is
  // stored as 0x8000; over an old 0x0000 it stays 0x0000.
  if (v == 0 && old != 0) v = kStpBit;
  return v;
}

// The colours the indices of a 4- or 8-bit find stand for, as 16-bit values:
// CLUT `clut` for kinds 4 and 8, the palette row reduced for 41 and 81.
Result<std::vector<uint16_t>> IndexColours(const Entry& e, int clut, const std::vector<Rgb>& row) {
  const TimHeader& h = e.header;
  const size_t n = IndexCount(h.kind);
  std::vector<uint16_t> words;
  // Palette-file kinds ignore `clut`; the list is cut short when the row has fewer than 16 or 256
  // colours.
  if (UsesPaletteFile(h.kind)) {
    for (size_t k = 0; k < std::min(n, row.size()); ++k)
      words.push_back(Reduce5(row[k].r, row[k].g, row[k].b));
    return words;
  }
  // The message counts CLUTs from 1: clut 3 of a find with 2 CLUTs reads "the find has 2 CLUTs,
  // not 4".
  if (clut < 0 || clut >= h.clutCount)
    return Status::Fail("the find has " + std::to_string(h.clutCount) +
                        (h.clutCount == 1 ? " CLUT" : " CLUTs") + ", not " +
                        std::to_string(clut + 1));
  const size_t colours = h.clutColours;
  // CLUT 2 of 16-colour CLUTs starts at word 32. The list stops at the end of e.clut and at
  // IndexCount, so it can be shorter than either the CLUT or the index range.
  const size_t first = size_t(clut) * colours;
  for (size_t k = 0; k < std::min(n, colours) && first + k < e.clut.size(); ++k)
    words.push_back(e.clut[first + k]);
  return words;
}

}  // namespace

std::string IndexedPngFileName(const std::string& workFolder, const std::string& source,
                               uint64_t offset, uint8_t kind, int k) {
  return workFolder + kIndexedFolder + "/" + FileNamePart(source) + "_" + Hex(offset, 8) + "_" +
         std::string(NameSuffix(kind)) + "_clut" + std::to_string(k) + ".png";
}

Result<PngPicture> ExportPicture(const Entry& e, const PaletteTable& palette, int clut,
                                 bool transparency) {
  const TimHeader& h = e.header;
  if (!e.decoded())
    return Status::Fail("a find of kind \"" + std::string(ModeName(h.kind)) + "\" has no image");
  PngPicture p;
  p.width = h.widthPixels;
  p.height = h.imageHeight;
  const size_t count = size_t(p.width) * p.height;
  // 24-bit values carry red in the low byte, green in the next and blue above it; every pixel is
  // opaque.
  if (h.kind == kKind24 || h.kind == kKind24Clut) {
    if (e.pixels24.size() != count) return Status::Fail("the find's pixels do not match its size");
    p.rgba.reserve(count);
    for (uint32_t v : e.pixels24)
      p.rgba.push_back(Rgba8{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), 0xFF});
    return p;
  }
  if (e.pixels.size() != count) return Status::Fail("the find's pixels do not match its size");
  p.hasTransparency = transparency;
  if (!IsIndexedKind(h.kind)) {
    p.rgba.reserve(count);
    // Red sits in bits 0-4, green in 5-9 and blue in 10-14. Only the all-zero value turns
    // transparent, so 0x8000 black stays opaque.
    for (uint16_t v : e.pixels)
      p.rgba.push_back(Rgba8{Widen5(v & 31), Widen5((v >> 5) & 31), Widen5((v >> 10) & 31),
                             uint8_t(transparency && v == 0 ? 0 : 0xFF)});
    return p;
  }
  p.indexed = true;
  // Entries the CLUT or row does not fill stay opaque black, so the palette always has 16 or 256
  // colours.
  p.palette.assign(IndexCount(h.kind), Rgba8{0, 0, 0, 0xFF});
  if (UsesPaletteFile(h.kind)) {
    if (palette.empty()) return Status::Fail("the find has no palette row to show it through");
    const std::vector<Rgb>& row = palette.rows[0];
    // Palette-file kinds use the row's own 8-bit colours rather than widened 5-bit ones; only pure
    // black turns transparent.
    for (size_t k = 0; k < std::min(p.palette.size(), row.size()); ++k)
      p.palette[k] =
          Rgba8{row[k].r, row[k].g, row[k].b, uint8_t(transparency && row[k] == Rgb{} ? 0 : 0xFF)};
  } else {
    // An empty row is enough here, since only palette-file kinds read it.
    Result<std::vector<uint16_t>> words = IndexColours(e, clut, {});
    if (!words) return words.status();
    for (size_t k = 0; k < words->size(); ++k) {
      const uint16_t w = (*words)[k];
      p.palette[k] = Rgba8{Widen5(w & 31), Widen5((w >> 5) & 31), Widen5((w >> 10) & 31),
                           uint8_t(transparency && w == 0 ? 0 : 0xFF)};
    }
  }
  p.indices.reserve(count);
  // The low byte of each decoded value is the stored index.
  for (uint16_t v : e.pixels) p.indices.push_back(uint8_t(v));
  return p;
}

Status ImportPicture(std::vector<uint8_t>& tim, const Entry& e, const PngPicture& pic,
                     const PictureImport& how, const std::string& name) {
  const TimHeader& h = e.header;
  const std::string quoted = "\"" + name + "\"";
  if (!e.decoded())
    return Status::Fail("a find of kind \"" + std::string(ModeName(h.kind)) + "\" has no image");
  if (pic.width != h.widthPixels || pic.height != h.imageHeight)
    return Status::Fail(quoted + " is " + std::to_string(pic.width) + "x" +
                        std::to_string(pic.height) + " pixels, the find " +
                        std::to_string(h.widthPixels) + "x" + std::to_string(h.imageHeight));
  const uint32_t width = pic.width;
  const size_t count = size_t(width) * pic.height;
  // Pixel data begins past the image block's header. A tim shorter than header plus data is
  // refused before anything is touched.
  const uint64_t data = ImageBlockOffset(h) + tim::kBlockHeaderSize;
  const uint64_t dataBytes = ImageDataSize(h);
  if (data + dataBytes > tim.size()) return Status::Fail("the find's bytes end before its image");
  const bool is24 = h.kind == kKind24 || h.kind == kKind24Clut;
  if ((is24 ? e.pixels24.size() : e.pixels.size()) != count)
    return Status::Fail("the find's pixels do not match its size");
  // All writes go to a copy that replaces `tim` only at the end, so every refusal below leaves
  // `tim` as it was.
  std::vector<uint8_t> out = tim;
  uint8_t* px = out.data() + data;

  if (is24) {
    // Rows of 24-bit pixels are padded to an even byte count: width 5 gives 15 + 1 = 16 bytes a
    // row, so pixel 7 sits at 16 + 2 * 3 = 22.
    const uint64_t rowBytes = 3 * uint64_t(width) + (width & 1);
    for (size_t i = 0; i < count; ++i) {
      const uint64_t at = (i / width) * rowBytes + (i % width) * 3;
      if (at + 3 > dataBytes) break;  // a pixel the image data does not hold whole
      const Rgba8 c = pic.ColourAt(i);
      px[at] = c.r;
      px[at + 1] = c.g;
      px[at + 2] = c.b;
    }
  } else if (!IsIndexedKind(h.kind)) {
    // Alpha counts only when the picture can carry it. Otherwise every colour is taken as opaque,
    // and ValueFor keeps each decoded pixel's STP bit.
    const bool withAlpha = pic.indexed || pic.hasTransparency;
    for (size_t i = 0; i < count; ++i)
      StoreLe16(px + 2 * i, ValueFor(pic.ColourAt(i), e.pixels[i], withAlpha));
  } else {
    Result<std::vector<uint16_t>> words = IndexColours(e, how.clut, how.paletteRow);
    if (!words) return Status::Fail("Cannot import " + quoted + ": " + words.message());
    const std::string clutName = UsesPaletteFile(h.kind) ? std::string("the palette")
                                                         : "CLUT " + std::to_string(how.clut + 1);
    // One index per pixel, packed into nibbles or bytes only after every pixel has passed.
    std::vector<uint8_t> indices(count);
    if (pic.indexed) {
      const size_t limit = IndexCount(h.kind);
      for (size_t i = 0; i < count; ++i) {
        if (pic.indices[i] >= limit)
          return Status::Fail("pixel " + Pixel(i, width) + " of " + quoted + " has index " +
                              std::to_string(pic.indices[i]) +
                              "; a 4-bit find has indices 0..15 only");
        indices[i] = pic.indices[i];
      }
      // Palette-file kinds take the indices as they stand; only a CLUT is checked or updated.
      if (!UsesPaletteFile(h.kind)) {
        // Colours beyond the shorter of the CLUT and the picture's palette are neither checked nor
        // written.
        const size_t n = std::min(words->size(), pic.palette.size());
        for (size_t k = 0; k < n; ++k) {
          const Rgba8 c = pic.palette[k];
          const uint16_t old = (*words)[k];
          if (how.rule == ClutRule::kUpdate) {
            // Colour k of CLUT c is word clutColours * c + k of the CLUT data: colour 3 of CLUT 1
            // with 16 colours lies 2 * 19 = 38 bytes in.
            const uint64_t at =
                tim::kClutDataOffset + 2 * (uint64_t(h.clutColours) * uint64_t(how.clut) + k);
            // The old value comes from the CLUT as decoded, so its STP bit and visibility carry
            // over through ValueFor.
            StoreLe16(out.data() + at, ValueFor(c, old, pic.hasTransparency));
            continue;
          }
          // Under kKeep only the 15 colour bits are compared. Alpha is compared only when the
          // picture has transparency: then alpha 0 must meet 0x0000, and any other alpha a
          // non-zero value.
          const bool sameColour = Reduce5(c.r, c.g, c.b) == (old & kColourBits);
          const bool sameAlpha = !pic.hasTransparency || (c.a == 0) == (old == 0);
          if (!sameColour || !sameAlpha)
            return Status::Fail("the palette of " + quoted + " differs from " + clutName +
                                " at colour " + std::to_string(k) + ": " + ColourText(c) +
                                " against 0x" + Hex(old, 4) +
                                "; --update-clut writes the palette into the CLUT");
        }
      }
    } else {
      // Colour by colour onto the CLUT: a pixel keeps its index while that
      // still has its colour, else takes the first index that has it.
      constexpr uint32_t kTransparentKey = 0x8000;
      // Maps each 15-bit colour to the lowest index holding it, with the extra key 0x8000 for
      // transparent; -1 marks a colour the CLUT lacks.
      std::vector<int> firstOf(kTransparentKey + 1, -1);
      auto keyOf = [](const Rgba8& c) {
        // Alpha 0 maps to the transparent key whether or not the picture reports transparency.
        return c.a == 0 ? kTransparentKey : Reduce5(c.r, c.g, c.b);
      };
      auto matches = [&](uint16_t w, uint32_t key) {
        // The transparent key matches only 0x0000; a colour key matches any value with those
        // colour bits, with or without STP.
        return key == kTransparentKey ? w == 0 : (w & kColourBits) == key;
      };
      // Walking down from the top leaves the lowest index in each slot. A 0x0000 word fills both
      // the black slot and the transparent key.
      for (size_t k = words->size(); k-- > 0;) {
        const uint16_t w = (*words)[k];
        firstOf[w & kColourBits] = int(k);
        if (w == 0) firstOf[kTransparentKey] = int(k);
      }
      size_t outside = 0, firstOutside = 0;
      for (size_t i = 0; i < count; ++i) {
        const uint32_t key = keyOf(pic.rgba[i]);
        const uint16_t cur = e.pixels[i];
        // Keeping the current index while it still matches preserves the choice among CLUT entries
        // of the same colour.
        if (cur < words->size() && matches((*words)[cur], key)) {
          indices[i] = uint8_t(cur);
        } else if (firstOf[key] >= 0) {
          indices[i] = uint8_t(firstOf[key]);
        } else if (outside++ == 0) {
          firstOutside = i;
        }
      }
      if (outside)
        return Status::Fail(std::to_string(outside) + (outside == 1 ? " pixel" : " pixels") +
                            " of " + quoted + (outside == 1 ? " has a colour" : " have colours") +
                            " that " + clutName + " does not hold; the first is pixel " +
                            Pixel(firstOutside, width) + ", " + ColourText(pic.rgba[firstOutside]));
    }
    if (IsFourBit(h.kind)) {
      for (size_t i = 0; i < count; ++i) {
        // Two pixels share a byte, low nibble first: pixel 5 goes into the high nibble of byte 2,
        // and the other nibble is kept.
        uint8_t& b = px[i >> 1];
        const int shift = (i & 1) * 4;  // low nibble first
        b = uint8_t((b & ~(0x0F << shift)) | (indices[i] << shift));
      }
    } else {
      std::copy(indices.begin(), indices.end(), px);
    }
  }
  tim = std::move(out);
  return Status::Ok();
}

Result<EditResult> ImportPictureInto(const EditTarget& target, const PngPicture& picture,
                                     const PictureImport& how, const std::string& name) {
  // A picture that changes nothing is found out in memory first: no presave
  // file is written (and flushed) for it.
  Result<std::vector<uint8_t>> bytes = CopyFindOut(target);
  if (!bytes) return bytes.status();
  OpenOptions options;
  // The in-memory trial answers yes to any big-file question, so it never prompts.
  options.confirmBigFile = [](const std::string&, uint64_t) { return true; };
  options.lenient = target.lenient;
  Result<Entry> opened = OpenEntry(target.container, target.offset, target.entrySize, options);
  // If the find cannot be opened or the picture is refused here, the trial gives way and EditFind
  // reports the outcome.
  if (opened) {
    std::vector<uint8_t> edited = *bytes;
    // Only an import that succeeds and leaves every byte equal returns here.
    if (ImportPicture(edited, *opened, picture, how, name) && edited == *bytes) {
      EditResult r;
      r.unchanged = true;
      return r;
    }
  }
  // The big-file question about the container has been answered above.
  EditTarget again = target;
  again.confirmBigFile = options.confirmBigFile;
  return EditFind(again, [&](std::vector<uint8_t>& tim, const Entry& opened, EditResult& r) {
    const std::vector<uint8_t> before = tim;
    if (Status s = ImportPicture(tim, opened, picture, how, name); !s) return s;
    // Checked again on the bytes EditFind hands over, since the trial may not have run or may have
    // seen other bytes.
    r.unchanged = tim == before;
    return Status::Ok();
  });
}

}  // namespace zp
