// The finds of a scan as an emulator sees their uploads: each find opened
// once, its image block hashed (XXH3-64 and -128 over the words as stored)
// and its CLUT rows kept, so that dumped texture names can be looked up and
// texture-pack names written without hashing anything twice. Plain C++;
// the command line and the window share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/result.h"
#include "core/texture_hash.h"
#include "core/tim.h"
#include "core/work_progress.h"
#include "scan/result_lists.h"

namespace zp {

// A find as its row names it.
struct TextureFind {
  std::string source;
  uint64_t offset = 0;
  uint64_t size = 0;  // the Size cell
  std::string name;   // "000012_G_4c"
};

// The finds of the good list, then of the bad list, each in row order.
std::vector<TextureFind> TextureFinds(const ResultLists& lists);

// A row of 16-bit words that a texture may be drawn through: row `row` of
// the CLUT block of find `find`, or, for a palette kept as a small 16-bit
// picture, row `row` of that find's image.
struct PaletteRow {
  size_t find = 0;
  uint32_t row = 0;
  bool imageRow = false;
  friend bool operator==(const PaletteRow&, const PaletteRow&) = default;
};

// A 16-bit find without CLUT of at most this many rows is taken for a
// palette kept as a picture ("CLUT-only"), and its rows lend palettes too.
inline constexpr uint16_t kPalettePictureRows = 16;

struct IndexedFind {
  TimHeader header;
  bool opened = false;
  std::string failure;            // why it did not open
  uint64_t texture = 0;           // XXH3-64 of the image data
  Hash128 upload;                 // XXH3-128 of the image data
  std::vector<uint16_t> clut;     // the CLUT block's words, row after row
  std::vector<uint16_t> picture;  // a palette picture's words, row after row
};

class TextureIndex {
 public:
  // Opens and hashes every find, one progress step each. A find that does
  // not open is kept with its failure. Fails only when cancelled.
  static Result<TextureIndex> Build(std::vector<TextureFind> finds, bool lenient,
                                    WorkProgress& progress);

  const std::vector<TextureFind>& finds() const { return finds_; }
  const IndexedFind& at(size_t find) const { return indexed_[find]; }

  // The finds whose image data hash to the value, in find order.
  std::vector<size_t> WithUpload(const Hash128& hash) const;
  std::vector<size_t> WithTexture(uint64_t hash) const;

  // The words of a palette row, and how many there are.
  std::vector<uint16_t> RowWords(const PaletteRow& row) const;
  // Every palette row (the finds' CLUT rows, then palette pictures' rows)
  // whose first `words` words hash to `hash`, in find order. Rows shorter
  // than `words` never match.
  std::vector<PaletteRow> RowsWithPalette(uint32_t words, uint64_t hash);

  // The container position of a palette row's first word.
  uint64_t RowPosition(const PaletteRow& row) const;

 private:
  std::vector<TextureFind> finds_;
  std::vector<IndexedFind> indexed_;
  std::unordered_multimap<uint64_t, size_t> byTexture_;
  std::unordered_multimap<uint64_t, size_t> byUpload_;  // by the low half
  std::vector<PaletteRow> rows_;
  // By word count: row hashes, built the first time that count is asked.
  std::unordered_map<uint32_t, std::unordered_multimap<uint64_t, size_t>> byPalette_;
};

}  // namespace zp
