// The CUE sheet reader over arbitrary text: it never crashes, every error
// names a line of the sheet, and a sheet it accepts has a data track and
// only named files on lines of the sheet; looking the names up in a folder
// of a few BIN files finds existing files or nothing.
#include <string>
#include <string_view>

#include "core/cue_sheet.h"
#include "core/file_io.h"
#include "fuzz_support.h"

namespace {

using zp::fuzz::Check;

std::string Folder() {
  static const std::string folder = [] {
    std::string f = zp::fuzz::ScratchFolder("cue_fuzz");
    Check(zp::MakeDirs(f + "Sub").ok(), "folder made");
    for (const char* name : {"GAME.BIN", "Game (Track 2).bin", "Sub/DISC.bin"})
      Check(zp::WriteFileReplacing(f + name, std::string("x")).ok(), "file written");
    return f;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  zp::Result<std::vector<zp::CueFile>> files = zp::ParseCueSheet(text, "sheet.cue");
  const int lines = static_cast<int>(zp::TextLines(text).size());
  if (!files) {
    const std::string& m = files.message();
    size_t at = m.find(": line ");
    Check(at != std::string::npos, "an error without a line");
    int line = std::atoi(m.c_str() + at + 7);
    Check(line >= 1 && line <= std::max(lines, 1), "an error names a line the sheet has");
    return 0;
  }
  bool data_track = false;
  for (const zp::CueFile& f : *files) {
    Check(!f.name.empty() && f.line >= 1 && f.line <= lines, "a FILE of the sheet");
    Check(f.name.find('\\') == std::string::npos, "backslashes turned into slashes");
    data_track = data_track || f.hasDataTrack;
    // Names that could reach far are not looked up.
    if (f.name.size() > 64 || f.name[0] == '/' || f.name.find("..") != std::string::npos) continue;
    std::string found = zp::FindCueFile(Folder(), f.name);
    if (!found.empty()) Check(zp::IsRegularFile(found) || zp::IsDirectory(found), "found exists");
  }
  Check(data_track, "a sheet without a data track");
  return 0;
}
