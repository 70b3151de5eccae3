// Turning folders into a scan list. A folder expands breadth-first: first
// the files directly in it, then the files directly in each of its
// sub-folders, the sub-folders taken in order, then the next level, and so
// on. Within a folder, names compare case-insensitively; names equal but for
// case go by size, then by creation time (modification time where the file
// system keeps no creation time).
//
// Only regular files (directly or through a symbolic link) are listed.
// Symbolic links to folders are never followed, so a link loop cannot hang
// the listing; links that lead nowhere, FIFOs, sockets and devices are left
// out, and so are this program's journals of interrupted writes
// ("NAME.zpjournal") and scratch files of writes (".NAME.bak.XXXXXX",
// ".NAME.zpjournal.XXXXXX"): they are no containers.
#pragma once

#include <string>
#include <vector>

namespace zp {

struct FolderListing {
  std::vector<std::string> files;   // full names, in scan order
  std::vector<std::string> errors;  // folders that could not be listed, with the reason
};

// One folder's entries as full names (folder + "/" + name), folders first,
// then by name compared case-insensitively, then by size and by time. Only
// real folders and regular files take part.
FolderListing ListFolder(const std::string& folder);

// The whole tree below `folder`, breadth-first as described above.
FolderListing ListFolderTree(const std::string& folder);

// Expands every path that names a folder into its tree, in place, and a CUE
// sheet into the BIN files of its data tracks (a sheet that cannot be used
// adds its error); other paths are kept as given (a missing file fails
// later, when it is scanned). Sheets inside folders are not expanded.
FolderListing ExpandScanPaths(const std::vector<std::string>& paths);

}  // namespace zp
