// "Open &Recent" in "&File": the last files and folders scanned, kept in the
// settings file (recent_list.h), newest first; choosing one scans it again.
#pragma once

#include <string>

class QMenu;

namespace zp::app {

struct MainState;

void InstallRecentMenu(MainState& s);
// A file or folder the user chose to scan (a dialog, a drop, the command
// line, a second start): it goes first in the list, which is saved once the
// settings file is known.
void NoteRecent(MainState& s, const std::string& path);
QMenu* RecentMenu(const MainState& s);
// "Open &Recent" run as a command (not opened as a submenu): scans the
// newest file or folder of the list, if any.
void OpenNewestRecent(MainState& s);

}  // namespace zp::app
