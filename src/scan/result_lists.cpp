/*
 * Keeps the rows of the two result lists and the lists that run beside them by row index. Each
 * ResultRow holds its three texts in 32 bytes, either inline with one length byte per text, or
 * behind a pointer to one heap block it owns; copies rebuild that block and moves hand it over.
 * Append and AppendNamed grow the rows, offsets, sources and disc files together. Sorts reorder
 * only `rows`, and DiscFile finds a row's entry again from the number at the start of its Name.
 */
#include "scan/result_lists.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>

namespace zp {

namespace {

// Only A-Z change, so the comparisons below ignore case for ASCII letters alone and compare every
// other byte as it is.
char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// A number read from text the way the lists read them: an optional sign and
// the decimal digits up to the first other character; no digits read as 0.
int64_t LeadingDecimal(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Once v reaches 2^50, further digits are read but not added, so a very long digit run stops
    // growing instead of overflowing int64.
    if (v < (int64_t{1} << 50)) v = v * 10 + (text[i] - '0');
  }
  return negative ? -v : v;
}

int CompareNoCase(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char x = LowerAscii(a[i]);
    char y = LowerAscii(b[i]);
    // Compared as unsigned bytes, so bytes of 0x80 and above sort after all ASCII.
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
  }
  // On an equal common part the shorter text sorts first: "ab" before "abc".
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Resolution "WxH" as the key W * 65536 + H. A results file may give a
// width of any number of digits: the key is wide enough for the largest.
__int128 ResolutionKey(std::string_view text) {
  // Without an 'x', substr(0, npos) is the whole text, so the width is read from it and the height
  // is 0. "32x16" gives 32 * 65536 + 16 = 2097168.
  size_t x = text.find('x');
  __int128 w = LeadingDecimal(text.substr(0, x));
  __int128 h = x == std::string_view::npos ? 0 : LeadingDecimal(text.substr(x + 1));
  return w * 65536 + h;
}

// The three lengths at the start of a row's heap block.
constexpr size_t kLengthBytes = 3 * sizeof(uint64_t);

void CopyText(char* to, std::string_view text) {
  if (!text.empty()) std::memcpy(to, text.data(), text.size());
}

}  // namespace

static_assert(sizeof(ResultRow) == 32, "a row is meant to stay this small");

ResultRow::ResultRow(std::string_view name, std::string_view size, std::string_view resolution) {
  const std::string_view texts[3] = {name, size, resolution};
  const size_t total = name.size() + size.size() + resolution.size();
  // At most 29 bytes of text stay inline, so each length fits its byte and none can equal kOnHeap.
  // "000012_G_4c", "000200" and "32x32" take 11 + 6 + 5 = 22 bytes.
  if (total <= kInline) {
    char* at = reinterpret_cast<char*>(raw_);
    for (int k = 0; k < 3; ++k) {
      CopyText(at, texts[k]);
      at += texts[k].size();
      raw_[kInline + k] = static_cast<unsigned char>(texts[k].size());
    }
    return;
  }
  // The block holds 24 bytes of lengths, then the texts back to back; its pointer goes in bytes
  // 0-7 and kOnHeap in byte 29.
  char* block = new char[kLengthBytes + total];
  char* at = block + kLengthBytes;
  for (int k = 0; k < 3; ++k) {
    const uint64_t length = texts[k].size();
    std::memcpy(block + k * sizeof length, &length, sizeof length);
    CopyText(at, texts[k]);
    at += texts[k].size();
  }
  std::memcpy(raw_, &block, sizeof block);
  raw_[kInline] = kOnHeap;
}

// An inline row is copied byte for byte; a heap row gets a block of its own, so no two rows ever
// share one.
ResultRow::ResultRow(const ResultRow& other) {
  if (!other.OnHeap()) {
    std::memcpy(raw_, other.raw_, kBytes);
    return;
  }
  *this = ResultRow(other.name(), other.size(), other.resolution());
}

// Zeroing the source leaves it an empty inline row, so its destructor frees nothing.
ResultRow::ResultRow(ResultRow&& other) noexcept {
  std::memcpy(raw_, other.raw_, kBytes);
  std::memset(other.raw_, 0, kBytes);
}

ResultRow& ResultRow::operator=(const ResultRow& other) {
  // Builds the copy first, then move-assigns it, which releases this row's old block.
  if (this != &other) *this = ResultRow(other);
  return *this;
}

ResultRow& ResultRow::operator=(ResultRow&& other) noexcept {
  if (this != &other) {
    Release();
    std::memcpy(raw_, other.raw_, kBytes);
    std::memset(other.raw_, 0, kBytes);
  }
  return *this;
}

ResultRow::~ResultRow() {
  Release();
}

void ResultRow::SetName(std::string_view name) {
  // The new row copies the texts before this one lets go of them.
  *this = ResultRow(name, size(), resolution());
}

// The pointer is read out of the bytes with memcpy rather than through a cast of raw_.
const char* ResultRow::Block() const {
  const char* block = nullptr;
  std::memcpy(&block, raw_, sizeof block);
  return block;
}

// A text starts after the 24 length bytes and the lengths of the texts before it.
std::string_view ResultRow::HeapText(Which which) const {
  const char* block = Block();
  uint64_t lengths[3];
  std::memcpy(lengths, block, sizeof lengths);
  size_t at = kLengthBytes;
  for (int k = 0; k < which; ++k) at += lengths[k];
  return {block + at, static_cast<size_t>(lengths[which])};
}

void ResultRow::Release() {
  if (OnHeap()) delete[] Block();
  // Afterwards the row reads as three empty texts.
  std::memset(raw_, 0, kBytes);
}

// "000012_G_4c" gives 12, so index 11. A leading '_', a non-digit before the '_', or a number that
// would overflow gives nullopt.
std::optional<size_t> RowIndexOfName(std::string_view name) {
  size_t bar = name.find('_');
  if (bar == std::string_view::npos || bar == 0) return std::nullopt;
  size_t number = 0;
  for (size_t i = 0; i < bar; ++i) {
    char c = name[i];
    if (c < '0' || c > '9') return std::nullopt;
    if (number > (SIZE_MAX - 9) / 10) return std::nullopt;
    number = number * 10 + static_cast<size_t>(c - '0');
  }
  if (number == 0) return std::nullopt;
  return number - 1;
}

void SourceList::push_back(const std::string& path) {
  // Rows of one file mostly come in a run, so a repeat of the last path skips the map lookup.
  if (!numbers_.empty() && paths_[numbers_.back()] == path) {
    numbers_.push_back(numbers_.back());
    return;
  }
  // A path seen before keeps its number; a new one gets the next, paths_.size().
  auto [at, added] = numberOf_.try_emplace(path, static_cast<uint32_t>(paths_.size()));
  if (added) paths_.push_back(path);
  numbers_.push_back(at->second);
}

void SourceList::clear() {
  numbers_.clear();
  paths_.clear();
  numberOf_.clear();
}

void ResultList::Reserve(size_t more) {
  const size_t want = offsets.size() + more;
  if (want <= offsets.capacity()) return;
  // Capacity 100 and 30 more: want is 130, so 200 are reserved, keeping the doubling.
  const size_t room = std::max(want, 2 * offsets.capacity());
  rows.reserve(room);
  offsets.reserve(room);
  sources.reserve(room);
}

size_t ResultList::Append(std::string_view nameTail, std::string_view sizeText,
                          std::string_view resolution, uint64_t offset, const std::string& source) {
  const size_t index = offsets.size();
  char number[32];
  // Row index 11 is named "000012"; past 999999 the number simply takes more digits.
  std::snprintf(number, sizeof number, "%06zu", index + 1);
  std::string name = number;
  name += nameTail;
  rows.emplace_back(name, sizeText, resolution);
  offsets.push_back(offset);
  sources.push_back(source);
  // Once disc files are kept, each row needs an entry, even an empty one.
  if (!discFiles_.empty()) discFiles_.push_back({});
  return index;
}

void ResultList::AppendNamed(const ResultRow& row, uint64_t offset, const std::string& source,
                             std::string_view discFile) {
  const size_t index = offsets.size();
  rows.push_back(row);
  offsets.push_back(offset);
  sources.push_back(source);
  if (discFile.empty() && discFiles_.empty()) return;
  while (discFiles_.size() < index) discFiles_.push_back({});
  discFiles_.push_back(std::string(discFile));
}

void ResultList::Truncate(size_t count) {
  if (count >= offsets.size()) return;
  // Cuts from the end of `rows`, so it relies on the dropped rows being the last in display order.
  rows.resize(rows.size() - (offsets.size() - count));
  offsets.resize(count);
  sources.truncate(count);
  discFiles_.truncate(count);
}

std::string_view ResultList::DiscFile(const ResultRow& row) const {
  if (discFiles_.empty()) return {};
  const std::optional<size_t> index = RowIndexOfName(row.name());
  if (!index || *index >= discFiles_.size()) return {};
  return discFiles_[*index];
}

void ResultList::SortByName() {
  std::stable_sort(rows.begin(), rows.end(), [](const ResultRow& a, const ResultRow& b) {
    // Compares the numbers at the start of the Names; a Name without leading digits counts as 0
    // and sorts first.
    return LeadingDecimal(a.name()) < LeadingDecimal(b.name());
  });
}

void ResultList::SortBySize() {
  // From kNone, the first call sorts ascending.
  sizeSort = sizeSort == SizeSort::kAscending ? SizeSort::kDescending : SizeSort::kAscending;
  bool ascending = sizeSort == SizeSort::kAscending;
  std::stable_sort(rows.begin(), rows.end(), [ascending](const ResultRow& a, const ResultRow& b) {
    // Size is compared as text, so equal-length hex texts sort by value, whatever their case.
    int c = CompareNoCase(a.size(), b.size());
    return ascending ? c < 0 : c > 0;
  });
}

void ResultList::SortByResolution() {
  std::stable_sort(rows.begin(), rows.end(), [](const ResultRow& a, const ResultRow& b) {
    return ResolutionKey(a.resolution()) < ResolutionKey(b.resolution());
  });
}

void ResultList::SortByDiscFile() {
  // Every row's disc file is looked up once; the rows then move in the
  // order of their keys.
  std::vector<std::string_view> keys(rows.size());
  // The keys are views into discFiles_, which the sort does not touch.
  for (size_t k = 0; k < rows.size(); ++k) keys[k] = DiscFile(rows[k]);
  std::vector<size_t> order(rows.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&keys](size_t a, size_t b) { return CompareNoCase(keys[a], keys[b]) < 0; });
  std::vector<ResultRow> sorted;
  sorted.reserve(rows.size());
  for (size_t k : order) sorted.push_back(std::move(rows[k]));
  rows.swap(sorted);
}

std::optional<size_t> ResultList::FindPrefix(std::string_view prefix) const {
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string_view name = rows[i].name();
    // A linear scan in display order, so the topmost match wins.
    if (name.size() >= prefix.size() && CompareNoCase(name.substr(0, prefix.size()), prefix) == 0)
      return i;
  }
  return std::nullopt;
}

void ResultList::Clear() {
  rows.clear();
  offsets.clear();
  sources.clear();
  discFiles_.clear();
  sizeSort = SizeSort::kNone;
}

std::string ResultLists::CounterText() const {
  return std::to_string(good.size()) + " (G)/" + std::to_string(bad.size()) + " (B)";
}

void ResultLists::Clear() {
  good.Clear();
  bad.Clear();
}

}  // namespace zp
