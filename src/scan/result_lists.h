// The two result lists ("Good TIMs", "Bad TIMs"): their rows as shown, and
// the parallel offsets and source-file lists indexed by row number - 1.
// Sorting moves rows only; the parallel lists never move, so a row's number
// (the six digits before the first '_' of its Name) always finds its find.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

struct ResultList {
  std::vector<ResultRow> rows;       // in display order
  std::vector<uint64_t> offsets;     // container offset, by row index
  std::vector<std::string> sources;  // container file, by row index
  SizeSort sizeSort = SizeSort::kNone;

  size_t size() const { return offsets.size(); }
  bool empty() const { return offsets.empty(); }

  // Appends a row named with the next row number and `nameTail` (the text
  // from the first '_' on, e.g. "_G_4c"); returns its row index.
  size_t Append(std::string_view nameTail, std::string sizeText, std::string resolution,
                uint64_t offset, std::string source);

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
