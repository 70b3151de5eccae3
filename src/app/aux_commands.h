// Pieces of the small commands of the "&File" and "&Help" menus: the help
// page and the About text. The window wires them to its menu items.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zp::app {

// Where the documentation lies for "[Halvane] Forum...".
struct HelpPlaces {
  std::string configured;    // the project's page, when the build names one
  std::string docFromBin;    // the documentation folder, relative to the program's folder
  std::string sourceReadme;  // the README of the source tree the program was built from
};
// The places of this build.
HelpPlaces BuiltHelpPlaces();

// The address "[Halvane] Forum..." opens for the program at `programPath`:
// the configured page; else the README installed with the program, as a
// file:// URL; else, for a build run in place, the README of its source
// tree. Empty when there is none: never an address that cannot resolve.
std::string HelpAddress(const std::string& programPath,
                        const HelpPlaces& places = BuiltHelpPlaces());

inline constexpr const char* kAboutCaption = "About Zorbit+";

// The About text, lines separated by CR LF: name, "Version: ..." with the
// version and build date, "Qt: ..." with the Qt version it runs on (and was
// built with), "Help: ..." with the README's place (or where to find one),
// the credits, "Work Folder: " and the work folder between double quotes,
// then "Program Path:" and the folder of the program file between double
// quotes as the last line.
std::string AboutText(const std::string& programFile, const std::string& workFolder,
                      const std::string& helpAddress);

// The text zorbitp prints for "--help"/"-h" and "--version" as its first
// argument; nullopt for any other argument.
std::optional<std::string> InfoOptionText(std::string_view argument);

// Opens `address` with the desktop's default program; false when nothing
// could open it.
bool OpenHelp(const std::string& address);

}  // namespace zp::app
