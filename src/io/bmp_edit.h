// The BMP round trip for editing. A find is written as a 32-bit BMP; for
// finds with 4- or 8-bit pixels every BMP pixel carries its palette index in
// the low bits of its channels, so the way back reads indices, not colours.
// The converted TIM is the template TIM's header and CLUTs followed by pixel
// data rebuilt from the edited BMP: same kind, same size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "view/decode.h"
#include "view/entry.h"

namespace zp {

// workFolder (ending in '/') + "for_edit/" + the source's file name + "_" +
// row Name + "_edt" + k, without extension; k is the CLUT on view counted
// from 1, or 0 for a find without a CLUT selector.
std::string EditBaseName(const std::string& workFolder, const std::string& source,
                         const std::string& rowName, int k);
// The template beside a BMP: its extension replaced by ".tim".
std::string TemplateTimPath(const std::string& bmpPath);
// The converted find: the BMP's extension replaced by "_new.tim".
std::string ConvertedTimPath(const std::string& bmpPath);

// Index bits: blue + (i >> 5), green + ((i >> 2) & 7), red + ((i & 3) * 2),
// each modulo 256. Bit 0 of red is left to the STP bit.
Rgb AddIndexBits(Rgb base, uint8_t index);
uint8_t IndexFromColour(Rgb c);

// The picture written for editing, top row first. Base colours by kind:
// 4 and 8 the CLUT colour of (index mod colours) in CLUT `clut`, without
// palette offset or transparency; 16 and 161 the 16-bit conversion; 41, 81,
// 24 and 241 the colour `shown` gives the pixel (the last display render).
// Kinds with indices then get the index bits; for 41 and 81 the low three
// bits of each shown channel are cleared first so that any colour, the
// background of a transparent pixel included, gives its index back.
// Mixed kinds have no image and are refused.
Result<Image> EditImage(const Entry& entry, int clut, const Image& shown);

// Writes the BMP for editing (EditImage) to `bmpPath` and, beside it, the
// find's bytes copied unedited out of `source` as the template TIM. Creates
// the folder; every failure is returned.
Status WriteEditFiles(const Entry& entry, int clut, const Image& shown, const std::string& source,
                      uint64_t offset, const std::string& bmpPath);

// Rebuilds a TIM from the template's bytes and an edited picture (top row
// first). Refuses mixed kinds, a picture whose size differs from the
// template's, and template bytes shorter than the entry.
Result<std::vector<uint8_t>> BmpToTim(const Entry& templateEntry,
                                      const std::vector<uint8_t>& templateBytes,
                                      const Image& edited, const std::string& bmpPath);

// Reads the BMP at `bmpPath` and its template beside it, converts, and
// writes the "_new.tim" file. Returns the path written; nothing is written
// on any failure. `lenient`: the template is read by the lenient header rule,
// as the find it was copied from was.
Result<std::string> ConvertBmpFile(const std::string& bmpPath, bool lenient = false);

}  // namespace zp
