// Where the program writes: the folder of the program file for a build run
// from its build tree or a folder marked portable, when the user can write
// there; else (an installed program) the "ZorbitPlus" folder in the
// documents folder.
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

// A file of this name beside the program marks its folder portable: the
// program keeps its files there.
inline constexpr const char* kPortableMarker = "zorbitp.portable";

// The documents folder: $XDG_DOCUMENTS_DIR, the DOCUMENTS entry of
// user-dirs.dirs, or $HOME/Documents. The window and the command line both
// take it from here.
std::string DocumentsFolder();

// The build tree these programs were built in.
std::string BuildTree();

// True when a program at `programPath` lies below `buildTree`: a build run
// in place.
bool InBuildTree(const std::string& programPath, const std::string& buildTree = BuildTree());

// True when a program at `programPath` keeps its files in its own folder:
// it lies below `buildTree` (a build run in place), or its folder holds
// kPortableMarker.
bool RunsInPlace(const std::string& programPath, const std::string& buildTree = BuildTree());

// The work folder (ending in "/") for a program at `programPath`: its own
// folder when it runs in place and that folder is writable, else
// `documentsFolder` + "/ZorbitPlus/". Does not create anything.
std::string WorkFolderFor(const std::string& programPath, const std::string& documentsFolder,
                          const std::string& buildTree = BuildTree());

// The full path of the running program (/proc/self/exe).
std::string ProgramPath();

}  // namespace zp
