#include "scan/result_lists.h"

#include <algorithm>
#include <cstdio>

namespace zp {

namespace {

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
    if (v < (int64_t{1} << 50)) v = v * 10 + (text[i] - '0');
  }
  return negative ? -v : v;
}

int CompareNoCase(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char x = LowerAscii(a[i]);
    char y = LowerAscii(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Resolution "WxH" as the key W * 65536 + H.
int64_t ResolutionKey(std::string_view text) {
  size_t x = text.find('x');
  int64_t w = LeadingDecimal(text.substr(0, x));
  int64_t h = x == std::string_view::npos ? 0 : LeadingDecimal(text.substr(x + 1));
  return w * 65536 + h;
}

}  // namespace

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
  if (!numbers_.empty() && paths_[numbers_.back()] == path) {
    numbers_.push_back(numbers_.back());
    return;
  }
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
  const size_t room = std::max(want, 2 * offsets.capacity());
  rows.reserve(room);
  offsets.reserve(room);
  sources.reserve(room);
}

size_t ResultList::Append(std::string_view nameTail, std::string sizeText, std::string resolution,
                          uint64_t offset, const std::string& source) {
  size_t index = offsets.size();
  char number[32];
  std::snprintf(number, sizeof number, "%06zu", index + 1);
  ResultRow row;
  row.name = std::string(number) + std::string(nameTail);
  row.size = std::move(sizeText);
  row.resolution = std::move(resolution);
  rows.push_back(std::move(row));
  offsets.push_back(offset);
  sources.push_back(source);
  return index;
}

void ResultList::SortByName() {
  std::stable_sort(rows.begin(), rows.end(), [](const ResultRow& a, const ResultRow& b) {
    return LeadingDecimal(a.name) < LeadingDecimal(b.name);
  });
}

void ResultList::SortBySize() {
  sizeSort = sizeSort == SizeSort::kAscending ? SizeSort::kDescending : SizeSort::kAscending;
  bool ascending = sizeSort == SizeSort::kAscending;
  std::stable_sort(rows.begin(), rows.end(), [ascending](const ResultRow& a, const ResultRow& b) {
    int c = CompareNoCase(a.size, b.size);
    return ascending ? c < 0 : c > 0;
  });
}

void ResultList::SortByResolution() {
  std::stable_sort(rows.begin(), rows.end(), [](const ResultRow& a, const ResultRow& b) {
    return ResolutionKey(a.resolution) < ResolutionKey(b.resolution);
  });
}

void ResultList::SortByDiscFile() {
  std::stable_sort(rows.begin(), rows.end(), [](const ResultRow& a, const ResultRow& b) {
    return CompareNoCase(a.discFile, b.discFile) < 0;
  });
}

std::optional<size_t> ResultList::FindPrefix(std::string_view prefix) const {
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string& name = rows[i].name;
    if (name.size() >= prefix.size() &&
        CompareNoCase(std::string_view(name).substr(0, prefix.size()), prefix) == 0)
      return i;
  }
  return std::nullopt;
}

void ResultList::Clear() {
  rows.clear();
  offsets.clear();
  sources.clear();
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
