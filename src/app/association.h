// The .tim association on a freedesktop.org desktop, all in the user's own
// folders: a MIME type for *.tim (mime/packages/), a desktop entry whose Exec
// line runs this program on one file (applications/), the icon, and the
// default-application line in mimeapps.list. Plain C++.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace zp::app {

inline constexpr const char* kTimMimeType = "image/x-psx-tim";
inline constexpr const char* kTimMimePackageFile = "zorbitp-tim.xml";
inline constexpr const char* kDesktopEntryFile = "zorbitp.desktop";
inline constexpr const char* kIconName = "zorbitp";
inline constexpr const char* kMimeAppsFile = "mimeapps.list";

// The user's data and config folders, without a trailing '/'.
struct XdgPlaces {
  std::string dataHome;
  std::string configHome;
};

// $XDG_DATA_HOME and $XDG_CONFIG_HOME when they hold absolute paths, else
// $HOME/.local/share and $HOME/.config.
XdgPlaces XdgPlacesFromEnvironment();

// Where Associate puts each file.
struct AssociationFiles {
  std::string mimePackage;   // <data>/mime/packages/zorbitp-tim.xml
  std::string desktopEntry;  // <data>/applications/zorbitp.desktop
  std::string icon;          // <data>/icons/hicolor/scalable/apps/zorbitp.svg
  std::string mimeApps;      // <config>/mimeapps.list
};
AssociationFiles AssociationFilesFor(const XdgPlaces& places);

// The Exec value that opens one file with the program at `programPath`: the
// path quoted and escaped by the desktop-entry rules, a blank and "%f". Fails
// for a path a desktop entry cannot hold (not UTF-8, control characters).
Result<std::string> ExecCommandFor(const std::string& programPath);

// The MIME package that defines kTimMimeType for *.tim.
std::string_view TimMimePackageText();

// The user's desktop entry with the given Exec value.
std::string DesktopEntryText(std::string_view execCommand);

// `existing` mimeapps.list with this program first in the default list for
// kTimMimeType; every other line stays.
std::string MergeMimeApps(std::string_view existing);

// The value of `key` in group "Desktop Entry" of a desktop entry, exactly as
// written (escapes not undone); empty when missing.
std::string DesktopEntryValue(std::string_view entryText, std::string_view key);

// True when the MIME package and the desktop entry exist and the entry's Exec
// value equals ExecCommandFor(programPath) exactly.
bool AssociationInPlace(const XdgPlaces& places, const std::string& programPath);

// Writes the MIME package, the icon (when `iconSvg` is not empty), the
// desktop entry and the mimeapps.list line, creating folders as needed, then
// refreshes the user's MIME and desktop databases when update-mime-database
// and update-desktop-database are installed.
Status Associate(const XdgPlaces& places, const std::string& programPath, std::string_view iconSvg);

}  // namespace zp::app
