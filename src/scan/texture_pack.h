// A texture pack: every find of a scan written as the replacement files an
// emulator looks for, so a pack maker can redraw the textures of a whole
// disc without playing it. Files go to <folder>/<serial>/replacements/:
//   16-bit finds: vram-write-<XXH3-128 of the image data>.png, the colours
//     as the emulator's own dumps convert them (5-bit c -> (c*527+23)>>6),
//     alpha 255 as its dumps force it;
//   4- and 8-bit finds with a CLUT: texupload-P4|P8-<TEX>-<PAL>-<w>x<h>-0-0-
//     <W>x<H>-P0-<n-1>.png for the CLUT's first row (every row on request),
//     where w x h is the image block in 16-bit units, W = w x 4 (P4) or
//     w x 2 (P8), H = h, and PAL hashes the row's first n words, n = 16 or
//     256 (the row's length when shorter); drawn through that row, a texel
//     whose colour word is 0000 transparent (0,0,0,0), every other opaque.
// 24-bit finds, finds without a CLUT and mixed finds are skipped, with the
// reason. pack.tsv beside the pictures traces each file back to its find.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "scan/texture_index.h"

namespace zp {

inline constexpr const char* kPackListFile = "pack.tsv";

// One picture of the pack: the file's name and the find (and CLUT row,
// from 0, or -1 for a 16-bit find) it shows.
struct PackPicture {
  std::string file;  // "vram-write-....png"
  size_t find = 0;
  int clut = -1;
};

struct PackPlan {
  std::vector<PackPicture> pictures;                    // in find order; a name may repeat
  std::vector<std::pair<size_t, std::string>> skipped;  // find, reason
};

// The names of the pack, without writing anything.
PackPlan PlanTexturePack(const TextureIndex& index, bool allCluts);

// The serial of the pack: `given` when set (refused when it could name
// anything but one folder), else the one serial of the disc images among
// `containers` (read from their SYSTEM.CNF). Fails, saying why, when none
// has one or two disagree.
Result<std::string> PackSerial(const std::vector<std::string>& containers,
                               const std::optional<std::string>& given);

struct PackReport {
  std::string folder;  // <folder>/<serial>/replacements/
  size_t written = 0;  // files written (each name once)
  PackPlan plan;
};

// Writes the pack: each picture once, to a temporary name in its folder,
// then renamed into place; pack.tsv last, the same way. Never writes
// outside `folder`: a serial folder or replacements folder that is a
// symbolic link is refused. One progress step per picture; stops when
// cancelled, leaving the files written so far.
struct PackOptions {
  std::string folder;
  std::string serial;
  bool allCluts = false;
  bool lenient = false;
  // Threads that encode the pictures (0: one per core); the files are
  // written in the plan's order whatever the number.
  unsigned threads = 0;
};
Result<PackReport> WriteTexturePack(const TextureIndex& index, const PackOptions& options,
                                    WorkProgress& progress);

}  // namespace zp
