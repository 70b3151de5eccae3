// Pieces of the small commands of the "&File" and "&Help" menus: the forum
// page and the About text. The window wires them to its menu items.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zp::app {

// The makers' web page opened by "[Halvane] Forum...".
inline constexpr const char* kForumUrl = "https://zorbitplus.example/forum/";

inline constexpr const char* kAboutCaption = "About Zorbit+";

// The About text, lines separated by CR LF: name, "Version: ..." with the
// version and build date, the credits, then "Program Path:" and the work
// folder between double quotes as the last line.
std::string AboutText(const std::string& workFolder);

// The text zorbitp prints for "--help"/"-h" and "--version" as its first
// argument; nullopt for any other argument.
std::optional<std::string> InfoOptionText(std::string_view argument);

// Opens kForumUrl in the default browser; false when nothing could open it.
bool OpenForum();

}  // namespace zp::app
