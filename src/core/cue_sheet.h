// CUE sheets: the text that names the BIN files of a disc and the mode of
// each track. A sheet is scanned as the BIN files that hold its data tracks
// (MODE1/2352 or MODE2/2352); audio tracks and other data modes are left out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace zp {

// Sheets are small; anything larger is not one.
inline constexpr size_t kMaxCueSheetSize = 1 << 20;

// One FILE command and what its tracks are.
struct CueFile {
  std::string name;  // as written, backslashes turned into "/"
  int line = 0;      // 1-based line of the FILE command
  bool hasDataTrack = false;
};

// The FILE commands of a sheet, in order. Fails, naming the line, on a
// line that is no CUE sheet command, a TRACK before any FILE, a FILE
// without a name, and on a sheet without FILE or without a data track.
// `sheetPath` only goes into messages.
Result<std::vector<CueFile>> ParseCueSheet(std::string_view text, const std::string& sheetPath);

// The file `name` of a sheet in `folder` (ending in '/'), absolute names as
// they are: the exact name, else each part compared without regard to case,
// as sheets written on Windows need; else the last part of the name in the
// sheet's folder. Empty when there is none.
std::string FindCueFile(const std::string& folder, const std::string& name);

// The BIN files with data tracks of the sheet at `path`, each once, in sheet
// order. Fails, naming the line, when a named file is missing.
Result<std::vector<std::string>> CueDataFiles(const std::string& path);

// True when the name ends in ".cue" in any case.
bool IsCueSheetName(const std::string& path);

}  // namespace zp
