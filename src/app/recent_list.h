// The files and folders scanned last, newest first, kept in section
// "Recent" of the settings file as Item1=PATH .. Item10=PATH. Plain C++; the
// "Open &Recent" menu of "&File" shows them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace zp::app {

inline constexpr const char* kRecentSection = "Recent";
inline constexpr size_t kRecentCount = 10;

// Puts `path` first, dropping an older copy of it and what passes the count.
void PutFirst(std::vector<std::string>& recent, const std::string& path);

// The paths of section "Recent" of an INI file's bytes, by item number;
// empty values, other keys and numbers past the count are skipped.
std::vector<std::string> ParseRecent(std::string_view bytes);

// `existing` with section "Recent" holding `recent` (the section is
// written anew, or added at the end); everything else stays. Lines end in
// CR LF.
std::string MergeRecent(std::string_view existing, const std::vector<std::string>& recent);

// The list of the file at `path` (empty when it is missing or unreadable),
// and the list written into it, keeping everything else it holds.
std::vector<std::string> LoadRecent(const std::string& path);
Status SaveRecent(const std::string& path, const std::vector<std::string>& recent);

}  // namespace zp::app
