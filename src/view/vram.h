// The PlayStation's video memory as a list of finds would leave it: every
// find's CLUT block at its CLUT origin, then its image block at its image
// origin, loaded in list order so that later finds overwrite earlier ones.
// Video memory is 1024 x 512 16-bit words; a block that runs past an edge is
// clipped there (and reported), never wrapped. Plain C++; the window and the
// command line draw the two renderings and list the placements.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/container.h"
#include "core/result.h"
#include "core/tim.h"
#include "core/work_progress.h"
#include "view/decode.h"

namespace zp {

namespace vram {
inline constexpr uint32_t kWidth = 1024;  // words per row
inline constexpr uint32_t kHeight = 512;  // rows
inline constexpr uint32_t kWords = kWidth * kHeight;
// The decoded rendering draws four pixels per word.
inline constexpr uint32_t kDecodedScale = 4;
// Overlapping pairs grow with the square of the finds stacked in one place;
// the lists stop here.
inline constexpr size_t kOverlapListLimit = 100000;
}  // namespace vram

// A rectangle of video memory in words: x, y of its top-left word.
struct VramRect {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;

  bool empty() const { return width == 0 || height == 0; }
  bool Contains(uint32_t px, uint32_t py) const {
    return px >= x && py >= y && px - x < width && py - y < height;
  }
  friend bool operator==(const VramRect&, const VramRect&) = default;
};

// The part of `a` and `b` they share; empty when they do not meet.
VramRect Intersection(const VramRect& a, const VramRect& b);

// Where one find went.
struct VramPlacement {
  std::string name;    // its row Name, such as "000012_G_4c"
  std::string source;  // its container
  // The disc file holding it, "(outside any file)", or empty when its
  // container is no disc image.
  std::string discFile;
  uint64_t offset = 0;
  uint8_t kind = kKindNone;
  // As the header gives them, and the parts inside video memory.
  VramRect image;
  VramRect imageShown;
  bool hasClut = false;
  VramRect clut;  // colours per CLUT x number of CLUTs
  VramRect clutShown;

  bool imageClipped() const { return imageShown != image; }
  bool clutClipped() const { return hasClut && clutShown != clut; }
  bool clipped() const { return imageClipped() || clutClipped(); }
};

// Two finds whose shown rectangles meet; `earlier` is loaded first, so
// `later` is on top. `area` is the first shared part found (image over
// image before the CLUT rectangles).
struct VramOverlap {
  size_t earlier = 0;  // placement indices
  size_t later = 0;
  VramRect area;
};

struct VramPicture {
  // kWords words, row by row; never-written words are 0 and have owner 0.
  std::vector<uint16_t> words;
  // Who wrote each word last: 0 for nobody, else (placement index + 1) * 2,
  // plus 1 when the word belongs to the CLUT block.
  std::vector<uint32_t> owners;
  std::vector<VramPlacement> placements;
  // Per placement: the first CLUT of the find (empty without one), through
  // which the decoded rendering draws 4- and 8-bit images.
  std::vector<std::vector<uint16_t>> firstCluts;
  // Finds that could not be read, as "Name: reason".
  std::vector<std::string> skipped;

  VramPicture();
};

// Loads one find on top of the picture: its CLUT words (colours per CLUT x
// number of CLUTs of them, CLUT after CLUT) at the CLUT origin, then its
// image words (width x height units, top row first) at the image origin.
// Words the data do not reach stay as they were.
void PlaceFind(VramPicture& picture, VramPlacement placement, const TimHeader& header,
               std::span<const uint16_t> clutWords, std::span<const uint16_t> imageWords);

// A find of a result list, addressed as the list addresses it.
struct VramFind {
  std::string name;
  std::string source;
  uint64_t offset = 0;
  uint64_t size = 0;  // its entry size; a header claiming more is skipped
  // As its row shows it (see ResultList::DiscFile); handed on to the placement.
  std::string discFile = {};
};

struct VramBuildOptions {
  // Asked before a container above kBigFileLimit bytes is read.
  BigFileQuestion confirmBigFile;
  // Told the finds read so far of all; cancelled from another thread, the
  // build gives up and fails.
  WorkProgress* progress = nullptr;
  // Read the flag words by the lenient header rule, through their low four
  // bits only, as the finds of a lenient scan are opened.
  bool lenient = false;
};

// Reads every find out of its container (through the cursor, so raw CD
// images work) and loads them in order. A find that cannot be read is
// listed in `skipped`; a declined big-file question or a cancel fails.
Result<VramPicture> BuildVramPicture(const std::vector<VramFind>& finds,
                                     const VramBuildOptions& options = {});

// The placements alone: every find's header read (no pixel data), in order;
// finds that cannot be read are left out. For choosers that list the CLUTs
// of a whole list.
Result<std::vector<VramPlacement>> ReadVramPlacements(const std::vector<VramFind>& finds,
                                                      const VramBuildOptions& options = {});

// The colour of a 16-bit word as the raw rendering shows it: red = (w & 31)
// * 8, green = ((w >> 5) & 31) * 8, blue = ((w >> 10) & 31) * 8.
inline Rgb VramColour(uint16_t w) {
  return Rgb{static_cast<uint8_t>((w & 31) * 8), static_cast<uint8_t>(((w >> 5) & 31) * 8),
             static_cast<uint8_t>(((w >> 10) & 31) * 8)};
}

// One pixel per word, 1024 x 512; never-written words black.
Image RenderVramRaw(const VramPicture& picture);
// Four pixels per word, 4096 x 512: 4-bit images one pixel per index
// through their own first CLUT, 8-bit images two pixels per index,
// 16-bit images four pixels per word, 24-bit and mixed images and CLUT rows
// four pixels of the word's raw colour. Indices of a find without a CLUT
// are drawn as grey levels; indices past the end of the CLUT black.
Image RenderVramDecoded(const VramPicture& picture);

// Every pair of finds whose shown rectangles (image or CLUT) meet, by
// (earlier, later). Stops after `limit` pairs; `truncated` then tells.
std::vector<VramOverlap> FindVramOverlaps(const VramPicture& picture, size_t limit,
                                          bool* truncated = nullptr);

// Placement indices of the finds whose shown image or CLUT rectangle holds
// the word (x, y), in load order: the last one is on top.
std::vector<size_t> VramFindsAt(const VramPicture& picture, uint32_t x, uint32_t y);

// The bit depth a find's image is drawn with in the decoded rendering: 4,
// 8, 16, 24, or 0 for mixed data.
int VramDepth(uint8_t kind);

}  // namespace zp
