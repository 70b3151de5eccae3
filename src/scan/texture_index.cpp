/*
 * Turns the rows of the result lists into finds and builds the index over them. TextureFinds takes
 * each row's number from its name and the source and offset from the list's parallel vectors.
 * Build opens each find once, stores its two hashes in multimaps and collects its palette rows.
 * RowsWithPalette hashes those rows the first time a word count is asked and keeps the map in
 * byPalette_, which is why it is not const. Every lookup goes through Sorted, so matches come back
 * in ascending find or row order whatever the hash map's bucket order.
 */
#include "scan/texture_index.h"

#include <algorithm>
#include <span>

#include "core/container.h"
#include "view/entry.h"
#include "view/image_data.h"

namespace zp {

namespace {

// Reads hex digits of either case; empty text or any other character gives nullopt. The v >> 60
// test refuses a digit once the top four bits are in use, so a value longer than 16 digits fails
// instead of wrapping. Example: "4c" gives 4 * 16 + 12 = 76.
std::optional<uint64_t> HexNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    int d = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                     : -1;
    if (d < 0 || v >> 60) return std::nullopt;
    v = v << 4 | uint64_t(d);
  }
  return v;
}

// Gathers every value stored under `key` and sorts it, so callers see a fixed order.
template <typename Map, typename Key>
std::vector<size_t> Sorted(const Map& map, const Key& key) {
  std::vector<size_t> out;
  auto [first, last] = map.equal_range(key);
  for (auto it = first; it != last; ++it) out.push_back(it->second);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

std::vector<TextureFind> TextureFinds(const ResultLists& lists) {
  std::vector<TextureFind> finds;
  for (ListId id : {ListId::kGood, ListId::kBad}) {
    const ResultList& list = lists[id];
    std::vector<std::pair<size_t, const ResultRow*>> rows;
    for (const ResultRow& row : list.rows) {
      std::optional<size_t> index = RowIndexOfName(row.name());
      // Rows whose name yields no number, or a number past the list's vectors, are dropped. The
      // sort below puts the rest in row-number order, not the order of list.rows.
      if (index && *index < list.size()) rows.emplace_back(*index, &row);
    }
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    // A Size cell that is not hex becomes size 0.
    for (const auto& [index, row] : rows)
      finds.push_back({list.sources[index], list.offsets[index], HexNumber(row->size()).value_or(0),
                       std::string(row->name())});
  }
  return finds;
}

Result<TextureIndex> TextureIndex::Build(std::vector<TextureFind> finds, bool lenient,
                                         WorkProgress& progress) {
  TextureIndex index;
  index.finds_ = std::move(finds);
  // indexed_ has one entry per find, so index i names the same find in both vectors, failed ones
  // included.
  index.indexed_.resize(index.finds_.size());
  OpenOptions open;
  open.lenient = lenient;
  progress.SetRange(index.finds_.size());
  for (size_t i = 0; i < index.finds_.size(); ++i) {
    // Checked before each find; a cancelled build returns no partial index.
    if (progress.IsCancelled()) return Status::Declined("Stopped");
    progress.SetValue(i);
    const TextureFind& f = index.finds_[i];
    IndexedFind& x = index.indexed_[i];
    Result<Entry> entry = OpenEntry(f.source, f.offset, f.size, open);
    if (!entry) {
      x.failure = entry.message();
      continue;
    }
    x.header = entry->header;
    Result<std::vector<uint8_t>> data = ReadImageData(f.source, f.offset, x.header);
    // A find that opens but whose image data cannot be read keeps its header. It stays unopened,
    // with no hash entries and no palette rows.
    if (!data) {
      x.failure = data.message();
      continue;
    }
    x.opened = true;
    x.texture = TextureHash64(*data);
    x.upload = TextureHash128(*data);
    index.byTexture_.emplace(x.texture, i);
    // Keyed by the low half only; WithUpload compares the full 128 bits to drop collisions.
    index.byUpload_.emplace(x.upload.low, i);
    x.clut = std::move(entry->clut);
    const TimHeader& h = x.header;
    // One palette row per CLUT row, added only when the entry gave CLUT words.
    for (uint32_t r = 0; !x.clut.empty() && r < h.clutCount; ++r)
      index.rows_.push_back({i, r, false});
    // A 16-bit image of at most kPalettePictureRows rows becomes a palette picture, two
    // little-endian bytes per word. Example: a 16 x 1 image gives 16 words and one palette row.
    if (h.kind == kKind16 && h.imageHeight <= kPalettePictureRows) {
      x.picture.resize(size_t(h.imageWidth) * h.imageHeight);
      for (size_t k = 0; k < x.picture.size(); ++k) x.picture[k] = LoadLe16(&(*data)[2 * k]);
      for (uint32_t r = 0; r < h.imageHeight; ++r) index.rows_.push_back({i, r, true});
    }
  }
  progress.SetValue(index.finds_.size());
  // CLUT rows first, then the rows of palette pictures, each in find order.
  std::stable_sort(
      index.rows_.begin(), index.rows_.end(),
      [](const PaletteRow& a, const PaletteRow& b) { return a.imageRow < b.imageRow; });
  return index;
}

std::vector<size_t> TextureIndex::WithUpload(const Hash128& hash) const {
  std::vector<size_t> out;
  for (size_t i : Sorted(byUpload_, hash.low))
    if (indexed_[i].upload == hash) out.push_back(i);
  return out;
}

std::vector<size_t> TextureIndex::WithTexture(uint64_t hash) const {
  return Sorted(byTexture_, hash);
}

std::vector<uint16_t> TextureIndex::RowWords(const PaletteRow& row) const {
  const IndexedFind& x = indexed_[row.find];
  // Row length in words: the image width for picture rows, clutColours for CLUT rows.
  const size_t width = row.imageRow ? x.header.imageWidth : x.header.clutColours;
  const std::vector<uint16_t>& words = row.imageRow ? x.picture : x.clut;
  const size_t first = size_t(row.row) * width;
  // A row that would run past the stored words comes back empty.
  if (first + width > words.size()) return {};
  return std::vector<uint16_t>(words.begin() + ptrdiff_t(first),
                               words.begin() + ptrdiff_t(first + width));
}

std::vector<PaletteRow> TextureIndex::RowsWithPalette(uint32_t words, uint64_t hash) {
  // fresh is true only for a word count not asked before, so each count hashes the rows once.
  auto [it, fresh] = byPalette_.try_emplace(words);
  if (fresh) {
    for (size_t k = 0; k < rows_.size(); ++k) {
      const std::vector<uint16_t> row = RowWords(rows_[k]);
      if (row.size() < words) continue;
      // Values are positions in rows_, which Build has already put in its final order.
      it->second.emplace(WordsHash64(std::span(row).first(words)), k);
    }
  }
  std::vector<PaletteRow> out;
  for (size_t k : Sorted(it->second, hash)) out.push_back(rows_[k]);
  return out;
}

uint64_t TextureIndex::RowPosition(const PaletteRow& row) const {
  const TextureFind& f = finds_[row.find];
  const TimHeader& h = indexed_[row.find].header;
  // Byte distance of the row's first word from the find's start. Image rows count from past the
  // image block's header, CLUT rows from kClutDataOffset, two bytes per word. Example: CLUT row 2
  // of a 16-colour CLUT lies 2 * 2 * 16 = 64 bytes past kClutDataOffset.
  const uint64_t before =
      row.imageRow
          ? ImageBlockOffset(h) + tim::kBlockHeaderSize + 2 * uint64_t{row.row} * h.imageWidth
          : tim::kClutDataOffset + 2 * uint64_t{row.row} * h.clutColours;
  const bool raw = IsRawSectorImage(f.source);
  // Whether the source is a raw sector image decides how StreamEnd and CursorStep turn that
  // distance into a container position.
  return CursorStep(raw, StreamEnd(raw, f.offset, before));
}

}  // namespace zp
