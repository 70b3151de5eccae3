/*
 * Reads a CUE sheet and finds the data files it names. ParseCueSheet keeps each FILE with its
 * line, marks it when one of its TRACKs is MODE1/2352 or MODE2/2352, and rejects any unknown
 * command. CueDataFiles checks the sheet's size, parses it, and resolves each name through
 * FindCueFile. FindCueFile tries the exact path, then a match part by part that ignores case
 * through EntryNoCase, and then the bare file name beside the sheet. Every FILE must resolve, but
 * only the data files are returned, in sheet order and without duplicates.
 */
#include "core/cue_sheet.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "core/file_io.h"

namespace zp {

namespace {

// Only ASCII letters are changed; bytes of UTF-8 names compare as they are.
char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// The next word of a line, or the text between double quotes; `rest`
// moves past it. False when the line has no more words, or a quote is not
// closed.
bool NextWord(std::string_view& rest, std::string& word) {
  size_t k = 0;
  while (k < rest.size() && IsBlank(rest[k])) ++k;
  rest.remove_prefix(k);
  if (rest.empty()) return false;
  // A quoted "" gives an empty word and true, which is why FILE checks for an empty name.
  if (rest[0] == '"') {
    size_t close = rest.find('"', 1);
    // When a line's first word opens a quote it never closes, the parser skips that line as blank.
    if (close == std::string_view::npos) return false;
    word = std::string(rest.substr(1, close - 1));
    rest.remove_prefix(close + 1);
    return true;
  }
  size_t end = 0;
  while (end < rest.size() && !IsBlank(rest[end])) ++end;
  word = std::string(rest.substr(0, end));
  rest.remove_prefix(end);
  return true;
}

// Commands a sheet may hold besides FILE and TRACK; their arguments do not
// matter here.
constexpr std::array<std::string_view, 20> kOtherCommands = {
    "INDEX",     "PREGAP", "POSTGAP",   "REM",        "CATALOG",  "CDTEXTFILE", "TITLE",
    "PERFORMER", "FLAGS",  "ISRC",      "SONGWRITER", "COMPOSER", "ARRANGER",   "MESSAGE",
    "DISC_ID",   "GENRE",  "TOC_INFO1", "TOC_INFO2",  "UPC_EAN",  "SIZE_INFO"};

// Only the 2352-byte modes count, so a MODE1/2048 track does not make a file a data file.
bool IsDataMode(std::string_view mode) {
  return SameNoCase(mode, "MODE2/2352") || SameNoCase(mode, "MODE1/2352");
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The entry of `folder` whose name equals `part` without regard to case;
// the first in name order when several do. Empty when none does.
std::string EntryNoCase(const std::string& folder, const std::string& part) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return {};
  std::string found;
  while (const dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    // Choosing the smallest matching name makes the result independent of readdir's order.
    if (SameNoCase(name, part) && (found.empty() || name < found)) found = name;
  }
  ::closedir(dir);
  return found;
}

std::string SheetError(const std::string& sheet, int line, const std::string& what) {
  return "Cannot use the CUE sheet \"" + sheet + "\": line " + std::to_string(line) + ": " + what;
}

}  // namespace

// The name must be longer than four characters, so ".cue" alone does not count.
bool IsCueSheetName(const std::string& path) {
  return path.size() > 4 && SameNoCase(std::string_view(path).substr(path.size() - 4), ".cue");
}

// Lines are numbered from 1. A TRACK belongs to the most recent FILE. A sheet needs at least one
// FILE and at least one data track.
Result<std::vector<CueFile>> ParseCueSheet(std::string_view text, const std::string& sheetPath) {
  auto fail = [&](int line, const std::string& what) {
    return Status::Fail(SheetError(sheetPath, line, what));
  };
  if (text.size() > kMaxCueSheetSize) return fail(1, "not a CUE sheet (larger than 1 MiB)");
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // UTF-8 mark
  std::vector<CueFile> files;
  const std::vector<std::string_view> lines = TextLines(text);
  int number = 0;
  for (std::string_view rest : lines) {
    ++number;
    // A NUL byte means binary data, not a text sheet.
    if (rest.find('\0') != std::string_view::npos) return fail(number, "not a CUE sheet");
    std::string command;
    if (!NextWord(rest, command)) continue;  // a blank line
    if (SameNoCase(command, "FILE")) {
      std::string name;
      if (!NextWord(rest, name) || name.empty()) return fail(number, "FILE without a file name");
      std::replace(name.begin(), name.end(), '\\', '/');
      files.push_back({name, number, false});
    } else if (SameNoCase(command, "TRACK")) {
      std::string track, mode;
      if (!NextWord(rest, track) || !NextWord(rest, mode))
        return fail(number, "TRACK without a number and a mode");
      if (files.empty()) return fail(number, "TRACK before any FILE");
      if (IsDataMode(mode)) files.back().hasDataTrack = true;
    } else if (std::none_of(kOtherCommands.begin(), kOtherCommands.end(),
                            [&](std::string_view c) { return SameNoCase(command, c); })) {
      // The echo is cut to 40 characters and control bytes become '?', so the error stays on one
      // short line.
      std::string shown = command.size() > 40 ? command.substr(0, 40) + "..." : command;
      for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
      return fail(number, "not a CUE sheet command: \"" + shown + "\"");
    }
  }
  // Empty text has no lines, so the line number is raised to 1.
  if (files.empty()) return fail(std::max(number, 1), "not a CUE sheet (no FILE command)");
  if (std::none_of(files.begin(), files.end(), [](const CueFile& f) { return f.hasDataTrack; }))
    return fail(files.front().line, "no MODE1/2352 or MODE2/2352 track");
  return files;
}

std::string FindCueFile(const std::string& folder, const std::string& name) {
  if (name.empty()) return {};
  // The folder is joined to the name with no separator added; an absolute name starts at the root
  // instead.
  std::string base = name[0] == '/' ? "/" : folder;
  std::string exact = base + (name[0] == '/' ? name.substr(1) : name);
  if (Exists(exact)) return exact;
  // Part by part, each compared without regard to case.
  std::vector<std::string> parts;
  // `from <= size` gives a trailing slash an empty last part, and doubled slashes give empty parts
  // too; both are skipped below.
  for (size_t from = name[0] == '/' ? 1 : 0; from <= name.size();) {
    size_t slash = std::min(name.find('/', from), name.size());
    parts.push_back(name.substr(from, slash - from));
    from = slash + 1;
  }
  std::string path = base;
  bool found = true;
  for (size_t k = 0; k < parts.size() && found; ++k) {
    const std::string& part = parts[k];
    if (part.empty()) continue;
    std::string entry =
        part == "." || part == ".." || Exists(path + part) ? part : EntryNoCase(path, part);
    found = !entry.empty();
    path += entry + (k + 1 < parts.size() ? "/" : "");
  }
  if (found && Exists(path)) return path;
  // A folder of the machine the sheet was made on: the file beside it.
  const std::string last = FileNamePart(name);
  // For "C:/Games/x.bin" this searches for "x.bin" in the sheet's folder. The recursion stops
  // because a name without slashes equals its last part.
  if (last != name && !last.empty()) return FindCueFile(folder, last);
  return {};
}

// The size is checked before the file is read, so a large file is never loaded. A FILE that is
// missing or is a folder fails at its line, even when it holds no data track.
Result<std::vector<std::string>> CueDataFiles(const std::string& path) {
  Result<uint64_t> size = RegularFileSize(path);
  if (!size) return size.status();
  if (*size > kMaxCueSheetSize)
    return Status::Fail(SheetError(path, 1, "not a CUE sheet (larger than 1 MiB)"));
  Result<std::vector<uint8_t>> bytes = ReadWholeFile(path);
  if (!bytes) return bytes.status();
  std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  Result<std::vector<CueFile>> files = ParseCueSheet(text, path);
  if (!files) return files.status();
  const std::string folder = FolderPart(path);
  std::vector<std::string> data;
  for (const CueFile& f : *files) {
    std::string found = FindCueFile(folder, f.name);
    if (found.empty() || IsDirectory(found))
      return Status::Fail(SheetError(path, f.line, "no file \"" + f.name + "\""));
    if (f.hasDataTrack && std::find(data.begin(), data.end(), found) == data.end())
      data.push_back(found);
  }
  return data;
}

}  // namespace zp
