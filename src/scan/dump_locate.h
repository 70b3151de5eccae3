// Which find holds the texture an emulator dumped: the dump's file name
// carries the hash of the uploaded words (and of its palette), and the
// texture index knows the hash of every find's image block and CLUT rows.
//   vram-write-<128-bit hash>: the finds whose image data hash to it;
//   texupload-<mode>-<TEX>-<PAL>-...-P<min>-<max>: the finds whose image
//     data hash to TEX, each with the palette rows whose first
//     max - min + 1 words hash to PAL: the find's own CLUT rows first,
//     then every other row of the index.
// A texture uploaded in pieces, unpacked or changed before its upload, or a
// palette made while the game runs, has no find with its hash.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/dump_name.h"
#include "scan/texture_index.h"

namespace zp {

struct DumpMatch {
  size_t find = 0;
  // The palette row the texture is drawn through. Empty for names without
  // a palette, and when no row matches (`paletteMissing`).
  std::optional<PaletteRow> palette;
  bool paletteMissing = false;
};

struct LocatedDump {
  std::string path;
  std::optional<DumpName> name;  // empty when the name was not understood
  std::string reason;            // why nothing was found, when known
  std::vector<DumpMatch> matches;
  // Names this looks up: vram-write and texupload.
  bool understood() const { return name && name->kind != DumpKind::kTexPage; }
  bool located() const { return !matches.empty(); }
};

// The dump files among `paths`: a file as it is, a folder searched
// recursively for .png, .jpg and .webp files (any case), each folder's files
// in byte order before its sub-folders'. Folders that cannot be read are
// added to `errors`.
std::vector<std::string> DumpFiles(const std::vector<std::string>& paths,
                                   std::vector<std::string>& errors);

// The whole search as the window runs it off its thread: lists dump files
// (DumpFiles), hashes the finds of `lists` (TextureIndex::Build, `lenient`
// as the lists were scanned) and looks the dumps up, one progress step per
// find and per dump. Fails (declined) only when cancelled.
struct LocateReport {
  TextureIndex index;
  std::vector<LocatedDump> dumps;
  std::vector<std::string> errors;  // folders that could not be listed
};
Result<LocateReport> LocateEmulatorDumps(const ResultLists& lists,
                                         const std::vector<std::string>& dumpPaths, bool lenient,
                                         WorkProgress& progress);

// Looks up every dump, one progress step each. Stops with what it has when
// cancelled.
std::vector<LocatedDump> LocateDumps(TextureIndex& index, const std::vector<std::string>& dumps,
                                     WorkProgress& progress);

}  // namespace zp
