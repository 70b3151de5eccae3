// The two result lists ("Good TIMs", "Bad TIMs"): their rows as shown, and
// the parallel offsets and source-file lists indexed by row number - 1.
// Sorting moves rows only; the parallel lists never move, so a row's number
// (the six digits before the first '_' of its Name) always finds its find.
// The disc file of a row, when any row of a list has one, is kept beside
// the parallel lists and likewise never moves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zp {

// The three texts of a row as shown: Name ("000012_G_4c"), Size (the entry
// size, upper-case hex, six digits) and Resolution ("32x32"), kept exactly as
// they were loaded or made, whatever their length. A list may hold millions
// of rows, so a row is 32 bytes: the texts of an ordinary row fit in the row
// itself; longer ones go to one heap block that the row owns.
class ResultRow {
 public:
  ResultRow() = default;
  ResultRow(std::string_view name, std::string_view size, std::string_view resolution);
  ResultRow(const ResultRow& other);
  ResultRow(ResultRow&& other) noexcept;
  ResultRow& operator=(const ResultRow& other);
  ResultRow& operator=(ResultRow&& other) noexcept;
  ~ResultRow();

  std::string_view name() const { return Text(kName); }
  std::string_view size() const { return Text(kSize); }
  std::string_view resolution() const { return Text(kResolution); }
  void SetName(std::string_view name);

 private:
  enum Which { kName = 0, kSize = 1, kResolution = 2 };
  static constexpr size_t kBytes = 32;
  // Inline, the texts stand one after the other from byte 0 and the last
  // three bytes hold their lengths; kOnHeap in the first length byte means
  // byte 0 on holds the pointer to the block (three lengths, then the texts).
  static constexpr size_t kInline = kBytes - 3;
  static constexpr unsigned char kOnHeap = 0xFF;

  bool OnHeap() const { return raw_[kInline] == kOnHeap; }
  const char* Block() const;
  std::string_view Text(Which which) const {
    if (OnHeap()) return HeapText(which);
    size_t at = 0;
    for (int k = 0; k < which; ++k) at += raw_[kInline + k];
    return {reinterpret_cast<const char*>(raw_) + at, raw_[kInline + which]};
  }
  std::string_view HeapText(Which which) const;
  void Release();

  alignas(8) unsigned char raw_[kBytes] = {};
};

enum class ListId { kGood = 0, kBad = 1 };
enum class SizeSort { kNone, kAscending, kDescending };

// The row index (row number - 1) of a Name: the decimal digits before its
// first '_'. nullopt when there is no '_', no digit, or a number of 0.
std::optional<size_t> RowIndexOfName(std::string_view name);

// The container file of every row, by row index. A list holds the finds of
// few files, each of them many times: every path is kept once, and a row
// holds its number.
class SourceList {
 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string*;
    using reference = const std::string&;

    const_iterator() = default;
    const_iterator(const SourceList* list, size_t at) : list_(list), at_(at) {}
    reference operator*() const { return (*list_)[at_]; }
    pointer operator->() const { return &(*list_)[at_]; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator was = *this;
      ++at_;
      return was;
    }
    bool operator==(const const_iterator& other) const { return at_ == other.at_; }

   private:
    const SourceList* list_ = nullptr;
    size_t at_ = 0;
  };

  const std::string& operator[](size_t row) const { return paths_[numbers_[row]]; }
  const std::string& front() const { return (*this)[0]; }
  const std::string& back() const { return (*this)[numbers_.size() - 1]; }
  size_t size() const { return numbers_.size(); }
  bool empty() const { return numbers_.empty(); }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, numbers_.size()}; }

  void push_back(const std::string& path);
  void reserve(size_t rows) { numbers_.reserve(rows); }
  // Keeps the first `rows` rows.
  void truncate(size_t rows) {
    if (rows < numbers_.size()) numbers_.resize(rows);
  }
  void clear();

 private:
  std::vector<uint32_t> numbers_;  // by row index, into paths_
  std::vector<std::string> paths_;
  std::unordered_map<std::string, uint32_t> numberOf_;
};

struct ResultList {
  std::vector<ResultRow> rows;    // in display order
  std::vector<uint64_t> offsets;  // container offset, by row index
  SourceList sources;             // container file, by row index
  SizeSort sizeSort = SizeSort::kNone;

  size_t size() const { return offsets.size(); }
  bool empty() const { return offsets.empty(); }

  // Makes room for `more` rows at once, as a results file of known length
  // needs, without giving up the doubling of repeated appends.
  void Reserve(size_t more);

  // Appends a row named with the next row number and `nameTail` (the text
  // from the first '_' on, e.g. "_G_4c"); returns its row index.
  size_t Append(std::string_view nameTail, std::string_view sizeText, std::string_view resolution,
                uint64_t offset, const std::string& source);
  // Appends a row that is already named (a copy of another list's row with
  // the same row number), with the disc file holding the find.
  void AppendNamed(const ResultRow& row, uint64_t offset, const std::string& source,
                   std::string_view discFile = {});
  // Drops the rows from row index `count` on; they must be the last in
  // display order (appended since the list had `count` rows).
  void Truncate(size_t count);

  // The disc file holding the find of `row`, "(outside any file)", or empty
  // when its container is no disc image (or the row's Name has no number).
  std::string_view DiscFile(const ResultRow& row) const;
  // Whether any row has a disc file.
  bool HasDiscFiles() const { return !discFiles_.empty(); }

  // Sorts of the column headers. Name and Resolution always ascend; Size
  // alternates ascending / descending with each call.
  void SortByName();
  void SortBySize();
  void SortByResolution();
  // Ascending by disc file, without regard to case.
  void SortByDiscFile();

  // Display position of the first row whose Name begins with `prefix`
  // (case-insensitive), from the top.
  std::optional<size_t> FindPrefix(std::string_view prefix) const;

  void Clear();

 private:
  // By row index; empty until a row has a disc file, then one per row
  // (the rows before it with an empty text).
  SourceList discFiles_;
};

struct ResultLists {
  ResultList good;
  ResultList bad;

  ResultList& operator[](ListId id) { return id == ListId::kGood ? good : bad; }
  const ResultList& operator[](ListId id) const { return id == ListId::kGood ? good : bad; }
  // "%d (G)/%d (B)"
  std::string CounterText() const;
  void Clear();
};

}  // namespace zp
