// The state of the main window, split by concern. One MainState record is
// made first by the window builder (uMain.cpp) and lives as long as the
// window; every handler receives it. Each part is changed by the area file
// its header names; the others only read it. A function that needs only some
// parts takes just those (a MainState passes as any of them), and a file
// whose functions all do includes only those parts' headers, not this one.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main_entry_state.h"
#include "app/main_image_state.h"
#include "app/main_lists_state.h"
#include "app/main_window_state.h"
#include "app/main_work_state.h"

namespace zp::app {

struct FindMenuState;
struct RecentFiles;
struct ShellState;

// The window's state: the parts of the window itself, the lists, the open
// find, the running work and the display (each in its own header), and
// below what ties them together: the other areas' private state and the
// hooks through which the areas follow each other.
struct MainState : WindowState, ListsState, FindState, WorkState, DisplayState {
  MainState();
  ~MainState();
  MainState(const MainState&) = delete;
  MainState& operator=(const MainState&) = delete;

  // The settings file, the association and the icon (shell_commands.cpp);
  // null until they are installed.
  std::shared_ptr<ShellState> shell;
  // The finds' menu and drags (main_context_menu.cpp); made on first use.
  std::shared_ptr<FindMenuState> findMenu;
  // "Open &Recent" (main_recent.cpp).
  std::shared_ptr<RecentFiles> recent;

  // Run once the work folder is settled, before a file named at start-up is
  // scanned; when the window is first shown; and when it is asked to close
  // (the close always proceeds). Other parts of the program add to these.
  std::vector<std::function<void(MainState&)>> onSettled;
  std::vector<std::function<void(MainState&)>> onShown;
  std::vector<std::function<void(MainState&)>> onClose;
  // Run with each file or folder the user names for a scan (chosen in a
  // dialog, dropped, named at start-up or handed over).
  std::vector<std::function<void(MainState&, const std::string& path)>> onScanNamed;
  // Run after a scan has ended and its end-of-run step has opened a row.
  std::vector<std::function<void(MainState&)>> onScanEnd;
  // Run when the last export or edit has ended and nothing holds the
  // window (the scans queued meanwhile start).
  std::vector<std::function<void(MainState&)>> onIdle;

  // Paints the CLUT view, first rebuilding its bitmap from the palette table
  // when `rebuild` is set; true when it has something to show. Installed by
  // the CLUT editor; without it the CLUT view stays hidden.
  std::function<bool(MainState&, bool rebuild)> paintClutView;
};

}  // namespace zp::app
