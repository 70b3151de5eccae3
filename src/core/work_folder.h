// Where the program writes: the folder of the program file when the user can
// write there, else the "ZorbitPlus" folder in the documents folder.
#pragma once

#include <string>

namespace zp {

// Sub-folders of the work folder, each created by its writer on first use.
inline constexpr const char* kResultsFolder = "results";
inline constexpr const char* kExtractedFolder = "extracted";
inline constexpr const char* kImagesFolder = "images";
inline constexpr const char* kPalettesFolder = "palettes";
inline constexpr const char* kForEditFolder = "for_edit";
// The one presave file of earlier versions; leftovers of it are removed.
inline constexpr const char* kPresaveFile = "presave.tmp";
// Presave files are this name plus six random characters, one per edit.
inline constexpr const char* kPresaveStem = "presave.";

// True when `folder` is on a writable file system and the user may create
// files in it.
bool FolderWritable(const std::string& folder);

// The documents folder: $XDG_DOCUMENTS_DIR, the DOCUMENTS entry of
// user-dirs.dirs, or $HOME/Documents.
std::string DocumentsFolder();

// The work folder (ending in "/") for a program at `programPath`. Does not
// create anything.
std::string WorkFolderFor(const std::string& programPath, const std::string& documentsFolder);

// The full path of the running program (/proc/self/exe).
std::string ProgramPath();

}  // namespace zp
