// Borrowed palettes: many games keep a texture's pixels and its CLUT apart,
// so a 4- or 8-bit find without a CLUT (kinds 41 and 81) is drawn through a
// CLUT found elsewhere - a CLUT row of another find, or 16 or 256 words
// stored at some offset of a container. The colours become the find's
// palette file exactly as a row picked in the CLUT view does.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/container.h"
#include "core/result.h"
#include "view/decode.h"
#include "view/entry.h"

namespace zp {

// How many colours a find without a CLUT needs: 16 for kind 41, 256 for
// kind 81, 0 for any other kind (it cannot borrow).
int BorrowedColourCount(uint8_t kind);

// True when `lender` has CLUTs of at least `colours` colours.
bool CanLendClut(const Entry& lender, int colours);

// The first `colours` words of CLUT `clut` (from 0) of `lender`; fails when
// it has no such CLUT or its CLUTs are shorter.
Result<std::vector<uint16_t>> LentClutWords(const Entry& lender, int clut, int colours);

// `count` 16-bit words read through the container cursor from `offset` of
// `path` (so a raw CD image's sector gaps are stepped over); fails when the
// container ends first.
Result<std::vector<uint16_t>> ReadContainerWords(const std::string& path, uint64_t offset,
                                                 size_t count,
                                                 const BigFileQuestion& confirmBigFile = {});

// The palette file row of borrowed CLUT words: each through the 16-bit
// conversion, then black up to 256 entries - the row a pick in the CLUT
// view writes.
std::vector<Rgb> BorrowedPaletteRow(std::span<const uint16_t> words);

}  // namespace zp
