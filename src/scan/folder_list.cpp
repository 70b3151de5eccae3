#include "scan/folder_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <set>
#include <string_view>
#include <utility>

#include "core/cue_sheet.h"
#include "core/file_io.h"

namespace zp {

namespace {

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// <0, 0 or >0 as `a` sorts before, with or after `b` when case is ignored.
int CompareNoCase(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(LowerAscii(a[i]));
    unsigned char y = static_cast<unsigned char>(LowerAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

struct Entry {
  std::string name;
  bool folder;
  uint64_t size;
  int64_t timeNs;  // creation time where the file system keeps one, else modification time
};

// Folders first, then the name ignoring case; names equal but for case by
// size, then by time, and at last by their bytes so the order is fixed.
bool ListedBefore(const Entry& a, const Entry& b) {
  if (a.folder != b.folder) return a.folder;
  if (int c = CompareNoCase(a.name, b.name)) return c < 0;
  if (a.size != b.size) return a.size < b.size;
  if (a.timeNs != b.timeNs) return a.timeNs < b.timeNs;
  return a.name < b.name;
}

// Size and time of `full` (of what a link leads to).
void SizeAndTime(const std::string& full, Entry& e) {
  struct statx sx {};
  if (::statx(AT_FDCWD, full.c_str(), 0, STATX_SIZE | STATX_BTIME | STATX_MTIME, &sx) != 0) return;
  e.size = sx.stx_size;
  const struct statx_timestamp& t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
  e.timeNs = int64_t(t.tv_sec) * 1000000000 + int64_t(t.tv_nsec);
}

// This program's own files beside a container, which are never containers:
// the journal of an interrupted write ("NAME.zpjournal"; undoing it is part
// of opening NAME) and the scratch files of a write (".NAME.bak.XXXXXX",
// ".NAME.zpjournal.XXXXXX").
bool IsWriteSideFile(std::string_view name) {
  constexpr std::string_view kJournal = ".zpjournal";
  if (name.size() > kJournal.size() && name.ends_with(kJournal)) return true;
  constexpr size_t kRandom = 6;
  if (name.size() < 1 + kRandom || name.front() != '.') return false;
  const std::string_view stem = name.substr(0, name.size() - kRandom);
  for (char c : name.substr(stem.size()))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return stem.size() > 1 && (stem.ends_with(".bak.") || stem.ends_with(".zpjournal."));
}

// Entries of one folder; false with `error` set when it cannot be listed.
bool ReadEntries(const std::string& folder, std::vector<Entry>& entries, std::string& error) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    error = ErrnoMessage("Cannot list folder", folder, errno);
    return false;
  }
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == ".." || IsWriteSideFile(name)) continue;
    std::string full = JoinPath(folder, name);
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0) continue;
    Entry entry{name, false, 0, 0};
    if (S_ISDIR(st.st_mode)) {
      entry.folder = true;
    } else if (S_ISLNK(st.st_mode)) {
      // A link counts as a file when it leads to one; links to folders are
      // not followed.
      if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    } else if (!S_ISREG(st.st_mode)) {
      continue;
    }
    SizeAndTime(full, entry);
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(), ListedBefore);
  return true;
}

}  // namespace

FolderListing ListFolder(const std::string& folder) {
  FolderListing out;
  std::vector<Entry> entries;
  std::string error;
  if (!ReadEntries(folder, entries, error)) {
    out.errors.push_back(error);
    return out;
  }
  for (const Entry& e : entries) out.files.push_back(JoinPath(folder, e.name));
  return out;
}

FolderListing ListFolderTree(const std::string& folder) {
  FolderListing out;
  // Folders already expanded, by device and inode: a bind mount of a parent
  // would otherwise lead round in a circle.
  std::set<std::pair<dev_t, ino_t>> seen;
  std::deque<std::string> queue{folder};
  while (!queue.empty()) {
    std::string current = std::move(queue.front());
    queue.pop_front();
    struct stat st {};
    if (::stat(current.c_str(), &st) == 0 && !seen.insert({st.st_dev, st.st_ino}).second) continue;
    std::vector<Entry> entries;
    std::string error;
    if (!ReadEntries(current, entries, error)) {
      out.errors.push_back(error);
      continue;
    }
    for (const Entry& e : entries) {
      std::string full = JoinPath(current, e.name);
      if (e.folder) {
        queue.push_back(std::move(full));
      } else {
        out.files.push_back(std::move(full));
      }
    }
  }
  return out;
}

FolderListing ExpandScanPaths(const std::vector<std::string>& paths) {
  FolderListing out;
  for (const std::string& path : paths) {
    if (IsCueSheetName(path) && IsRegularFile(path)) {
      Result<std::vector<std::string>> bins = CueDataFiles(path);
      if (!bins) {
        out.errors.push_back(bins.message());
        continue;
      }
      out.files.insert(out.files.end(), bins->begin(), bins->end());
      continue;
    }
    if (!IsDirectory(path)) {
      out.files.push_back(path);
      continue;
    }
    FolderListing tree = ListFolderTree(path);
    out.files.insert(out.files.end(), tree.files.begin(), tree.files.end());
    out.errors.insert(out.errors.end(), tree.errors.begin(), tree.errors.end());
  }
  return out;
}

}  // namespace zp
