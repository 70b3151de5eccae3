// A find as a PNG picture for editing in other programs, and the way back.
//
// Out: 4- and 8-bit finds become indexed pictures whose pixels are exactly
// the stored indices and whose palette is the chosen CLUT (16 or 256
// entries, each 5-bit channel v widened to round(v * 255 / 31)); 16-bit finds
// become RGB and 24-bit finds their stored bytes as RGB. With transparency
// on, the colours the window shows as transparent get alpha 0.
//
// Back: the picture's pixels are written into a copy of the find's bytes;
// every colour is reduced to 5 bits per channel by dropping the low three
// bits, which undoes the widening above and the window's v * 8 alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "io/entry_edit.h"
#include "io/png_picture.h"
#include "view/decode.h"
#include "view/entry.h"

namespace zp {

// The folder below the work folder that indexed pictures go to.
inline constexpr const char* kIndexedFolder = "indexed";

// workFolder (ending in '/') + "indexed/" + the source's file name + "_" +
// the find's offset in 8 hex digits + "_" + its kind's name suffix +
// "_clut" + k + ".png", k the CLUT counted from 1, or 0 for a find without
// a CLUT selector.
std::string IndexedPngFileName(const std::string& workFolder, const std::string& source,
                               uint64_t offset, uint8_t kind, int k);

// 5-bit channel to 8 bits: round(v * 255 / 31).
inline uint8_t Widen5(uint16_t v) {
  return static_cast<uint8_t>((v * 255 + 15) / 31);
}
// The 15 colour bits of a PlayStation value from 8-bit channels.
inline uint16_t Reduce5(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint16_t>((r >> 3) | ((g >> 3) << 5) | ((b >> 3) << 10));
}
inline constexpr uint16_t kStpBit = 0x8000;
inline constexpr uint16_t kColourBits = 0x7FFF;

// The picture of a decoded find. `clut` (from 0) picks the CLUT of kinds 4
// and 8; kinds 41 and 81 take row 0 of `palette` (their palette file).
// Mixed finds have no picture.
Result<PngPicture> ExportPicture(const Entry& entry, const PaletteTable& palette, int clut,
                                 bool transparency);

// What to do with the palette of an indexed picture imported into a find
// with a CLUT.
enum class ClutRule : uint8_t {
  kKeep,    // refuse a palette that differs from the CLUT
  kUpdate,  // write the palette into the CLUT
};

struct PictureImport {
  int clut = 0;  // from 0
  ClutRule rule = ClutRule::kKeep;
  // Kinds 41 and 81: the row their pixels are shown through.
  std::vector<Rgb> paletteRow;
};

// Writes `picture` into `tim`, the find's bytes as `entry` was opened from
// them. Refuses a picture of another size, an index a 4-bit find cannot
// hold, a palette that differs from the CLUT under kKeep, and a truecolour
// pixel whose colour the CLUT does not have. The message names the picture
// as `name`. On a refusal `tim` is unchanged.
Status ImportPicture(std::vector<uint8_t>& tim, const Entry& entry, const PngPicture& picture,
                     const PictureImport& how, const std::string& name);

// Imports `picture` into the find of `target` through the edit path (the
// find copied out, changed in the presave file, written back). A picture
// that changes no byte writes nothing and comes back `unchanged`.
Result<EditResult> ImportPictureInto(const EditTarget& target, const PngPicture& picture,
                                     const PictureImport& how, const std::string& name);

}  // namespace zp
