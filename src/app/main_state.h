// The state of the main window, split by concern. One MainState record is
// made first by the window builder (uMain.cpp) and lives as long as the
// window; every handler receives it. Each part below is changed by the area
// file it names; the others only read it.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/settings.h"
#include "scan/find_filter.h"
#include "scan/result_lists.h"
#include "scan/scanner.h"
#include "view/decode.h"
#include "view/entry.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMainWindow;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSplitter;
class QTabWidget;
class QTableView;
class QTableWidget;
class QWidget;

namespace zp::app {

class ClutView;
struct FilterBar;
struct FindMenuState;
struct RecentFiles;
struct GalleryTab;
class ImageControl;
class ResultListModel;
struct ScanRun;
struct ShellState;
struct WorkRun;
struct VramTab;

// Zoom codes, tenths of the natural size; 100 fits the image to the view.
inline constexpr int kZoomStretch = 100;

// The result lists and their controls (main_lists.cpp).
struct ListsState {
  ResultLists lists;
  // What the scans saw of each container (raw or plain, size): a write into
  // one that has changed since is refused.
  std::map<std::string, ContainerSeen> scanned;
  ListId currentList = ListId::kGood;
  size_t selectedIndex = 0;  // row number - 1 of the find last opened

  QTabWidget* listTabs = nullptr;
  std::array<QTableView*, 2> listViews{};  // good, bad
  std::array<ResultListModel*, 2> listModels{};
  QLineEdit* searchField = nullptr;
  QLabel* counterLabel = nullptr;
  QSplitter* columns = nullptr;  // the left column beside the view area
  // Only the finds that pass the filter are listed, shown in the gallery,
  // saved by "Save All Images" and drawn in the VRAM tab; its controls
  // above the lists (main_filter.cpp).
  FindFilter filter;
  std::shared_ptr<FilterBar> filterBar;
};

// The open find, the Info view and its header editor (main_entry.cpp).
struct FindState {
  Entry entry;
  std::string entrySource;  // container of the open find
  uint64_t entryOffset = 0;
  uint64_t entryByteCount = 0;
  std::string entryRowName;  // its row's Name, which names its palette file
  PaletteTable palette;

  QLabel* statusField = nullptr;  // the open find's offset
  QTableWidget* infoView = nullptr;
  QComboBox* clutSelector = nullptr;
  QLabel* clutIndexLabel = nullptr;
  // Header editor: the Info view row whose field the value field holds
  // (its number plus one; 0 for none), that row's "Block" text, and the
  // find whose header it is.
  QLineEdit* valueField = nullptr;
  QPushButton* saveChangesButton = nullptr;
  int editedRow = 0;
  std::string editedBlock;
  std::string editedSource;
  uint64_t editedOffset = 0;
};

// The running work: scans (main_scan.cpp), exports and edits
// (main_work.cpp), and what holds the window meanwhile.
struct WorkState {
  std::vector<std::string> scanList;
  // Stop pressed (or the window closing): the running scan, batch or
  // emulator work ends where it can.
  std::atomic<bool> cancel{false};
  std::unique_ptr<ScanRun> scan;  // the running scan worker, if any
  // Scan lists that arrived (drops, hand-overs) while a scan ran; each is
  // scanned in turn when the running scan ends.
  std::vector<std::vector<std::string>> queuedScans;
  bool closing = false;
  // The exports and edits running (their work on a worker thread, or their
  // steps between two pieces of work): while there is one, other commands
  // that change the entry or the lists do nothing, and scans are queued.
  int busy = 0;
  std::shared_ptr<WorkRun> work;  // the piece of work running, if any
  // Stops the running batch of "&Save All Images" and waits for its pool.
  std::function<void()> stopBatch;
  // The threads that encode the batch's PNGs; 0: one per core.
  unsigned exportThreads = 0;

  QPushButton* stopButton = nullptr;
  QProgressBar* progressBar = nullptr;
};

// How the open find is shown: the image view, the CLUT view and their
// controls (main_image.cpp), the "VRAM" tab (main_vram.cpp).
struct DisplayState {
  Rendered rendered;    // display and export images of the last building render
  QImage displayImage;  // wraps rendered.display
  int zoomCode = kZoomStretch;
  bool imageBuilt = false;
  bool readyToPaint = false;
  QColor background;

  QWidget* infoPage = nullptr;
  QWidget* imagePage = nullptr;
  QWidget* clutPage = nullptr;
  QTabWidget* viewTabs = nullptr;
  QLineEdit* paletteOffsetField = nullptr;
  QPushButton* minusOneButton = nullptr;
  QPushButton* plusOneButton = nullptr;
  QComboBox* bitDepthSelector = nullptr;
  QComboBox* zoomSelector = nullptr;
  QCheckBox* randomCheck = nullptr;
  QCheckBox* transparencyCheck = nullptr;
  QPushButton* genPaletteButton = nullptr;
  QScrollArea* scrollArea = nullptr;
  ImageControl* imageControl = nullptr;
  QFrame* clutPanel = nullptr;
  QLabel* clutReadout = nullptr;
  ClutView* clutView = nullptr;
  QPushButton* useClutButton = nullptr;  // "Use CLUT..." of the image toolbar
  std::shared_ptr<VramTab> vram;         // the "VRAM" tab (main_vram.cpp)
  std::shared_ptr<GalleryTab> gallery;   // the "Gallery" tab (gallery.cpp)
};

struct MainState : ListsState, FindState, WorkState, DisplayState {
  MainState();
  ~MainState();
  MainState(const MainState&) = delete;
  MainState& operator=(const MainState&) = delete;

  // --- Window, menu, settings and dialogs (uMain.cpp, main_menu.cpp) -------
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
  // The settings file, the association and the icon (shell_commands.cpp);
  // null until they are installed.
  std::shared_ptr<ShellState> shell;
  // The finds' menu and drags (main_context_menu.cpp); made on first use.
  std::shared_ptr<FindMenuState> findMenu;
  // "Open &Recent" (main_recent.cpp).
  std::shared_ptr<RecentFiles> recent;

  std::string programPath;
  std::string workFolder;  // ends in '/'

  // Run once the work folder is settled, before a file named at start-up is
  // scanned; when the window is first shown; and when it is asked to close
  // (the close always proceeds). Other parts of the program add to these.
  std::vector<std::function<void(MainState&)>> onSettled;
  std::vector<std::function<void(MainState&)>> onShown;
  std::vector<std::function<void(MainState&)>> onClose;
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
