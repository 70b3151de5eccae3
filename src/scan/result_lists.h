// The two result lists ("Good TIMs", "Bad TIMs"): their rows as shown, and
// the parallel offsets and source-file lists indexed by row number - 1.
// Sorting moves rows only; the parallel lists never move, so a row's number
// (the six digits before the first '_' of its Name) always finds its find.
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

struct ResultRow {
  std::string name;        // "000012_G_4c"
  std::string size;        // entry size, upper-case hex, six digits
  std::string resolution;  // "32x32"
  // The disc file holding the find, "(outside any file)", or empty when its
  // container is no disc image. Worked out when the row is shown; results
  // files do not keep it.
  std::string discFile = {};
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
  size_t Append(std::string_view nameTail, std::string sizeText, std::string resolution,
                uint64_t offset, const std::string& source);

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
