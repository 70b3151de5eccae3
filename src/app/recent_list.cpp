/*
 * Reads and writes the recent-files list kept in an INI-style settings file. ParseRecent walks its
 * lines, tracks whether they lie in the section named kRecentSection (ASCII case ignored), and
 * takes the "ItemN=" values numbered 1 to kRecentCount. MergeRecent writes the list back: it keeps
 * every other line and puts the renumbered section where the first such header stood, or at the
 * end. PutFirst is the in-memory step that moves a path to the front.
 */
#include "app/recent_list.h"

#include <algorithm>
#include <optional>

#include "app/settings.h"
#include "core/file_io.h"

namespace zp::app {
namespace {

constexpr std::string_view kItemKey = "Item";

std::string_view TrimmedLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

// Splits only on '\n', so a trailing "\r" stays for TrimmedLine to remove. "a\nb\n" gives "a","b":
// the loop stops on the empty rest and yields no empty last line.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool IsRecentHeader(std::string_view line) {
  line = TrimmedLine(line);
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return false;
  const std::string_view name = line.substr(1, line.size() - 2);
  const std::string_view want = kRecentSection;
  if (name.size() != want.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    // OR-ing 0x20 folds ASCII upper case to lower, so "[RECENT]" and "[recent]" are treated alike.
    if ((name[i] | 0x20) != (want[i] | 0x20)) return false;
  }
  return true;
}

bool IsHeader(std::string_view line) {
  line = TrimmedLine(line);
  // Any line that begins with '[' after trimming counts as a header, even without ']', and so ends
  // the recent section.
  return !line.empty() && line.front() == '[';
}

// The item number (from 1) of an "ItemN=..." line and its value.
std::optional<std::pair<size_t, std::string_view>> ItemOf(std::string_view line) {
  line = TrimmedLine(line);
  const size_t eq = line.find('=');
  // The '=' must come after at least one character past "Item"; spaces before it are trimmed next.
  if (eq == std::string_view::npos || eq <= kItemKey.size()) return std::nullopt;
  std::string_view key = TrimmedLine(line.substr(0, eq));
  for (size_t i = 0; i < kItemKey.size(); ++i) {
    if (key.size() <= kItemKey.size() || (key[i] | 0x20) != (kItemKey[i] | 0x20))
      return std::nullopt;
  }
  size_t number = 0;
  for (char c : key.substr(kItemKey.size())) {
    // Stops as soon as the number passes kRecentCount, so a long digit string cannot overflow.
    // Leading zeros are allowed: "Item007" is 7.
    if (c < '0' || c > '9' || number > kRecentCount) return std::nullopt;
    number = number * 10 + size_t(c - '0');
  }
  if (number == 0 || number > kRecentCount) return std::nullopt;
  return std::make_pair(number, TrimmedLine(line.substr(eq + 1)));
}

}  // namespace

void PutFirst(std::vector<std::string>& recent, const std::string& path) {
  // A line break cannot be kept in an INI value.
  if (path.empty() || path.find_first_of("\r\n") != std::string::npos) return;
  // Drops every earlier copy, then inserts at the front: [a,b,c] with b gives [b,a,c].
  recent.erase(std::remove(recent.begin(), recent.end(), path), recent.end());
  recent.insert(recent.begin(), path);
  if (recent.size() > kRecentCount) recent.resize(kRecentCount);
}

std::vector<std::string> ParseRecent(std::string_view bytes) {
  std::vector<std::string> byNumber(kRecentCount);
  bool inSection = false;
  for (std::string_view line : Lines(bytes)) {
    if (IsHeader(line)) {
      inSection = IsRecentHeader(line);
      continue;
    }
    if (!inSection) continue;
    // The first value for a number wins; later lines with the same number are ignored.
    if (auto item = ItemOf(line); item && byNumber[item->first - 1].empty())
      byNumber[item->first - 1] = std::string(item->second);
  }
  std::vector<std::string> recent;
  // Compacts in number order, dropping gaps and repeats: Item1=a, Item3=b, Item4=a gives [a,b].
  for (std::string& path : byNumber) {
    if (!path.empty() && std::find(recent.begin(), recent.end(), path) == recent.end())
      recent.push_back(std::move(path));
  }
  return recent;
}

std::string MergeRecent(std::string_view existing, const std::vector<std::string>& recent) {
  std::string section = std::string("[") + kRecentSection + "]\r\n";
  for (size_t i = 0; i < recent.size() && i < kRecentCount; ++i)
    section += std::string(kItemKey) + std::to_string(i + 1) + "=" + recent[i] + "\r\n";
  std::string out;
  bool inSection = false;
  bool written = false;
  for (std::string_view line : Lines(existing)) {
    if (IsHeader(line)) {
      inSection = IsRecentHeader(line);
      // The new section goes where the first recent header stood; the lines of that section, and
      // of any later recent section, are dropped.
      if (inSection && !written) {
        out += section;
        written = true;
      }
      if (inSection) continue;
    }
    if (inSection) continue;  // the old items
    // A trailing CR is stripped, so every kept line ends in exactly one "\r\n".
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out += line;
    out += "\r\n";
  }
  if (!written) out += section;
  return out;
}

std::vector<std::string> LoadRecent(const std::string& path) {
  auto bytes = ReadWholeFile(path);
  // A file that cannot be read gives an empty list.
  if (!bytes) return {};
  return ParseRecent(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

Status SaveRecent(const std::string& path, const std::vector<std::string>& recent) {
  // The merge is handed over as the rewrite of the file's existing text, so sections other than
  // the recent one are kept.
  return RewriteSettingsFile(
      path, [&recent](std::string_view existing) { return MergeRecent(existing, recent); });
}

}  // namespace zp::app
