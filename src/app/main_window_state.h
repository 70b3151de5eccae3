// The window-wide state every area reads: the window itself, its status
// bar text, the menu items, the live settings, the dialogs, and where the
// program and its work folder lie. Set up by the window builder (uMain.cpp)
// and the menu builder (main_menu.cpp).
#pragma once

#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/settings.h"

class QAction;
class QLabel;
class QMainWindow;

namespace zp::app {

// The window, its menu, its settings and dialogs (uMain.cpp, main_menu.cpp).
struct WindowState {
  QMainWindow* window = nullptr;
  QLabel* statusText = nullptr;  // the status bar's one text
  std::vector<QAction*> items;   // by item number; one per row of the command table
  // Whether each item is on as the program sees it. An item is shown
  // enabled when it and its drop-down are on; Exit always is, and so the
  // drop-down that holds it always opens.
  std::vector<bool> itemsOn;
  // The user settings, live: the check items and the transparency check box
  // show them and change them; the code that acts reads them here.
  Settings settings;
  Dialogs dialogs;

  std::string programPath;
  std::string workFolder;  // ends in '/'
};

}  // namespace zp::app
