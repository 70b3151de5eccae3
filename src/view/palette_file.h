// Palette files: one-row 32-bit BMPs that give finds without a CLUT of
// their own (kinds 41 and 81) their colours. Generated files are 512 random
// colours wide, rows picked from the CLUT view 256 wide; any BMP of the name
// is accepted and its bottom row is the palette.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "view/decode.h"

namespace zp {

inline constexpr uint32_t kGeneratedPaletteWidth = 512;
inline constexpr uint32_t kPickedPaletteWidth = 256;

// workFolder (ending in '/') + "palettes/" + the source's file name + "_" +
// the find's row Name + "_pal.bmp".
std::string PaletteFileName(const std::string& workFolder, const std::string& source,
                            const std::string& rowName);

// 512 colours whose channels are uniform in 0..31 times 8, drawn red, green,
// blue per colour. The overload without a seed takes one from the clock.
std::vector<Rgb> RandomPaletteRow(uint64_t seed);
std::vector<Rgb> RandomPaletteRow();

// A picked row: the colours first, black up to 256 entries.
std::vector<Rgb> PickedPaletteRow(std::span<const Rgb> colours);

// Writes `row` as a one-row palette file (replaced atomically), creating
// its folder when needed.
Status WritePaletteFile(const std::string& path, std::span<const Rgb> row);

// The bottom row of any BMP at `path`.
Result<std::vector<Rgb>> LoadPaletteFile(const std::string& path);

// Loads the palette file, writing a random one first when there is none.
// `generated` (when given) tells whether that happened.
Result<std::vector<Rgb>> LoadOrCreatePaletteFile(const std::string& path,
                                                 bool* generated = nullptr);

}  // namespace zp
