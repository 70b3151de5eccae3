// The main window and its state. One MainState record is created first by
// the window builder and lives as long as the window: it holds every control
// and dialog and all run-time state, and every handler receives it.
//
// The code is split by area: uMain.cpp builds the window, commands.cpp the
// menu, main_lists.cpp the result lists and the entry selection,
// main_entry.cpp opening a find and the Info view, main_image.cpp the image
// view controls, main_scan.cpp the scan worker and folder scans,
// main_work.cpp the work of exports and edits off the window's thread.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/dialogs.h"
#include "scan/result_lists.h"
#include "scan/scanner.h"
#include "view/decode.h"
#include "view/entry.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMainWindow;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QTableView;
class QTableWidget;
class QWidget;

namespace zp::app {

class ClutView;
class ImageControl;
class ResultListModel;
struct ScanRun;
struct ShellState;
struct WorkRun;
struct VramTab;

// Zoom codes, tenths of the natural size; 100 fits the image to the view.
inline constexpr int kZoomStretch = 100;

struct MainState {
  MainState();
  ~MainState();
  MainState(const MainState&) = delete;
  MainState& operator=(const MainState&) = delete;

  // --- Window, menu and dialogs -------------------------------------------
  QMainWindow* window = nullptr;
  std::array<QAction*, kItemCount> items{};
  // Whether each item is on as the program sees it. An item is shown
  // enabled when it and its drop-down are on; Exit always is, and so the
  // drop-down that holds it always opens.
  std::array<bool, kItemCount> itemsOn{};
  Dialogs dialogs;
  // The settings file, the association and the icon (shell_commands.cpp);
  // null until they are installed.
  std::shared_ptr<ShellState> shell;

  // Run once the work folder is settled, before a file named at start-up is
  // scanned; when the window is first shown; and when it is asked to close
  // (the close always proceeds). Other parts of the program add to these.
  std::vector<std::function<void(MainState&)>> onSettled;
  std::vector<std::function<void(MainState&)>> onShown;
  std::vector<std::function<void(MainState&)>> onClose;
  // Run after a scan has ended and its end-of-run step has opened a row.
  std::vector<std::function<void(MainState&)>> onScanEnd;

  // Paints the CLUT view, first rebuilding its bitmap from the palette table
  // when `rebuild` is set; true when it has something to show. Installed by
  // the CLUT editor; without it the CLUT view stays hidden.
  std::function<bool(MainState&, bool rebuild)> paintClutView;

  // --- Controls ------------------------------------------------------------
  QLabel* statusText = nullptr;  // the status bar's one text
  QLabel* counterLabel = nullptr;
  QLabel* statusField = nullptr;
  QPushButton* stopButton = nullptr;
  QTabWidget* listTabs = nullptr;
  std::array<QTableView*, 2> listViews{};  // good, bad
  std::array<ResultListModel*, 2> listModels{};
  QLineEdit* searchField = nullptr;
  QTabWidget* viewTabs = nullptr;
  QWidget* infoPage = nullptr;
  QWidget* imagePage = nullptr;
  QWidget* clutPage = nullptr;
  QLineEdit* valueField = nullptr;
  QPushButton* saveChangesButton = nullptr;
  QTableWidget* infoView = nullptr;
  QLineEdit* paletteOffsetField = nullptr;
  QPushButton* minusOneButton = nullptr;
  QPushButton* plusOneButton = nullptr;
  QComboBox* bitDepthSelector = nullptr;
  QComboBox* clutSelector = nullptr;
  QLabel* clutIndexLabel = nullptr;
  QComboBox* zoomSelector = nullptr;
  QCheckBox* randomCheck = nullptr;
  QCheckBox* transparencyCheck = nullptr;
  QPushButton* genPaletteButton = nullptr;
  QScrollArea* scrollArea = nullptr;
  ImageControl* imageControl = nullptr;
  QFrame* clutPanel = nullptr;
  QLabel* clutReadout = nullptr;
  ClutView* clutView = nullptr;
  QProgressBar* progressBar = nullptr;
  QPushButton* useClutButton = nullptr;  // "Use CLUT..." of the image toolbar
  std::shared_ptr<VramTab> vram;         // the "VRAM" tab (main_vram.cpp)

  // --- Paths ---------------------------------------------------------------
  std::string programPath;
  std::string workFolder;  // ends in '/'

  // --- Result lists --------------------------------------------------------
  ResultLists lists;
  // What the scans saw of each container (raw or plain, size): a write into
  // one that has changed since is refused.
  std::map<std::string, ContainerSeen> scanned;
  ListId currentList = ListId::kGood;
  size_t selectedIndex = 0;  // row number - 1 of the find last opened

  // --- Scanning ------------------------------------------------------------
  std::vector<std::string> scanList;
  std::atomic<bool> stop{false};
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

  // --- Current entry -------------------------------------------------------
  Entry entry;
  std::string entrySource;  // container of the open find
  uint64_t entryOffset = 0;
  uint64_t entryByteCount = 0;
  std::string entryRowName;  // its row's Name, which names its palette file
  PaletteTable palette;
  Rendered rendered;    // display and export images of the last building render
  QImage displayImage;  // wraps rendered.display

  // --- Display state -------------------------------------------------------
  int zoomCode = kZoomStretch;
  bool imageBuilt = false;
  bool readyToPaint = false;
  QColor background;
  // Header editor: the Info view row whose field the value field holds
  // (its number plus one; 0 for none) and that row's "Block" text.
  int editedRow = 0;
  std::string editedBlock;
};

// Builds the main window with its menu, dialogs and controls and connects
// every event. The caller shows it. `dialogs` answers every modal dialog.
std::unique_ptr<MainState> BuildMainWindow(Dialogs dialogs);

// The status bar text; a path that does not fit loses its start.
void SetStatusText(MainState& s, const QString& text);
// The caption of the "Image" tab; one that does not fit loses its middle.
void SetImageTabCaption(MainState& s, const QString& caption);

}  // namespace zp::app
