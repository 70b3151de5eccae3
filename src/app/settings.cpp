#include "app/settings.h"

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "core/file_io.h"
#include "core/text.h"

namespace zp::app {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kLineEnd = "\r\n";

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Splits the file into lines (LF, CR LF or a lone CR at the end of a line all
// end one) after dropping a UTF-8 byte order mark.
std::vector<std::string_view> SplitLines(std::string_view bytes, bool* hadBom) {
  *hadBom = bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom;
  if (*hadBom) bytes.remove_prefix(kUtf8Bom.size());
  return TextLines(bytes);
}

// The section name of a "[name]" line.
std::optional<std::string_view> SectionName(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(line.substr(1, close - 1));
}

// The key of a "key=value" line; nullopt for comments and other lines.
std::optional<std::string_view> KeyOf(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() == ';') return std::nullopt;
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return Trim(line.substr(0, eq));
}

std::string_view ValueOf(std::string_view line) {
  std::string_view value = Trim(line.substr(line.find('=') + 1));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

// First and one-past-last line index of the body of the first section
// `name`; nullopt when there is none.
struct SectionSpan {
  size_t header = 0;
  size_t end = 0;
};
template <typename Line>
std::optional<SectionSpan> FindSection(const std::vector<Line>& lines, std::string_view section) {
  for (size_t i = 0; i < lines.size(); ++i) {
    auto name = SectionName(lines[i]);
    if (!name || !EqualNoCase(*name, section)) continue;
    size_t end = i + 1;
    while (end < lines.size() && !SectionName(lines[end])) ++end;
    return SectionSpan{i, end};
  }
  return std::nullopt;
}

// The sections of the keys, each once, in the order of their first key.
std::vector<std::string_view> KeySections() {
  std::vector<std::string_view> sections;
  for (const SettingKey& key : kSettingKeys) {
    bool seen = false;
    for (std::string_view s : sections) seen = seen || s == key.section;
    if (!seen) sections.push_back(key.section);
  }
  return sections;
}

// The value of `key` as written.
std::string ValueText(const Settings& s, const SettingKey& key) {
  if (key.flag) return s.*key.flag ? "1" : "0";
  return std::to_string(static_cast<int32_t>(s.*key.number));
}

bool AtDefault(const Settings& s, const SettingKey& key) {
  constexpr Settings kDefaults;
  if (key.flag) return s.*key.flag == kDefaults.*key.flag;
  return s.*key.number == kDefaults.*key.number;
}

std::string KeyLine(const Settings& s, const SettingKey& key) {
  return std::string(key.key) + "=" + ValueText(s, key);
}

}  // namespace

std::string SettingsPathFor(const std::string& programPath, const std::string& workFolder) {
  std::string name = FileNamePart(programPath);
  size_t dot = name.rfind('.');
  // A leading dot marks a hidden file on Linux, not an extension.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  if (name.empty()) name = "zorbitp";
  return workFolder + name + ".ini";
}

uint32_t ParseIniInteger(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  }
  return negative ? 0u - value : value;
}

Settings ParseSettings(std::string_view bytes) {
  bool hadBom = false;
  std::vector<std::string_view> lines = SplitLines(bytes, &hadBom);
  Settings s;
  std::array<bool, kSettingKeys.size()> found{};
  for (std::string_view section : KeySections()) {
    auto span = FindSection(lines, section);
    if (!span) continue;
    for (size_t i = span->header + 1; i < span->end; ++i) {
      auto key = KeyOf(lines[i]);
      if (!key) continue;
      for (size_t k = 0; k < kSettingKeys.size(); ++k) {
        if (found[k] || kSettingKeys[k].section != section ||
            !EqualNoCase(*key, kSettingKeys[k].key))
          continue;
        SetSetting(s, kSettingKeys[k], ParseIniInteger(ValueOf(lines[i])));
        found[k] = true;
      }
    }
  }
  return s;
}

std::string MergeSettings(std::string_view existing, const Settings& settings) {
  bool hadBom = false;
  std::vector<std::string_view> lines = SplitLines(existing, &hadBom);
  std::vector<std::string> out(lines.begin(), lines.end());

  for (std::string_view section : KeySections()) {
    std::array<bool, kSettingKeys.size()> written{};
    auto span = FindSection(out, section);
    if (span) {
      for (size_t i = span->header + 1; i < span->end; ++i) {
        auto key = KeyOf(out[i]);
        if (!key) continue;
        for (size_t k = 0; k < kSettingKeys.size(); ++k) {
          if (written[k] || kSettingKeys[k].section != section ||
              !EqualNoCase(*key, kSettingKeys[k].key))
            continue;
          out[i] = KeyLine(settings, kSettingKeys[k]);
          written[k] = true;
        }
      }
    }
    std::vector<std::string> added;
    for (size_t k = 0; k < kSettingKeys.size(); ++k) {
      if (written[k] || kSettingKeys[k].section != section) continue;
      if (!kSettingKeys[k].addedAtDefault && AtDefault(settings, kSettingKeys[k])) continue;
      added.push_back(KeyLine(settings, kSettingKeys[k]));
    }
    // Section "Main" is always there; a later one only when it has a key.
    if (!span) {
      if (added.empty() && section != kSettingsSection) continue;
      out.push_back("[" + std::string(section) + "]");
      span = SectionSpan{out.size() - 1, out.size()};
    }
    // Missing keys go after the last non-blank line of the section, so a
    // blank line that separates it from the next section stays where it is.
    size_t insertAt = span->end;
    while (insertAt > span->header + 1 && Trim(out[insertAt - 1]).empty()) --insertAt;
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(insertAt), added.begin(), added.end());
  }

  std::string text = hadBom ? std::string(kUtf8Bom) : std::string();
  for (const std::string& line : out) {
    text += line;
    text += kLineEnd;
  }
  return text;
}

Settings LoadSettings(const std::string& path) {
  auto bytes = ReadWholeFile(path);
  if (!bytes) return Settings{};
  return ParseSettings(
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

Status RewriteSettingsFile(const std::string& path,
                           const std::function<std::string(std::string_view)>& merge) {
  std::string existing;
  if (IsRegularFile(path)) {
    auto bytes = ReadWholeFile(path);
    if (!bytes) return bytes.status();
    existing.assign(bytes->begin(), bytes->end());
  }
  if (std::string folder = FolderPart(path); !folder.empty()) {
    if (Status made = MakeDirs(folder); !made) return made;
  }
  return WriteFileReplacing(path, merge(existing));
}

Status SaveSettings(const std::string& path, const Settings& settings) {
  return RewriteSettingsFile(
      path, [&settings](std::string_view existing) { return MergeSettings(existing, settings); });
}

}  // namespace zp::app
