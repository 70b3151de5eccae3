// The window builder: makes the main window with its menu, dialogs and
// controls, connects every event, and answers the window's own events
// (shown, close). The handlers live by area, each in its own file with its
// own header:
//   main_status   the status bar text and the "Image" tab caption
//   main_menu     the menu items' state (the command table: commands.cpp)
//   main_work     work off the window's thread and what holds the window
//   main_image    the image view, its toolbar and the background colour
//   main_entry    opening a find, the Info view, undoing interrupted writes
//   main_lists    the result lists, the selection, Close All and Exit
//   main_scan     the scan worker and folder scans
//   main_write    the target of a write into the open find, patch files
//   main_edit     the CLUT and header editors
//   main_picture  indexed PNG export and PNG import
//   main_export   the "&Operations" exports, Replace TIM
//   main_vram     the "VRAM" tab;  main_borrow  "Use CLUT..."
// The state they share is main_state.h.
#pragma once

#include <memory>

#include "app/dialogs.h"
#include "app/main_state.h"

namespace zp::app {

// Builds the main window with its menu, dialogs and controls and connects
// every event. The caller shows it. `dialogs` answers every modal dialog.
std::unique_ptr<MainState> BuildMainWindow(Dialogs dialogs);

void OnShown(MainState& s);
// Runs the close hooks, stops a running scan and waits for its worker.
void OnCloseRequest(MainState& s);

}  // namespace zp::app
