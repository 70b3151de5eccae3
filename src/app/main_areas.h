// The handlers of the main window by area, each on the one MainState. The
// window's thread runs all of them.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/result_lists.h"
#include "scan/scanner.h"
#include "view/entry.h"

namespace zp::app {

struct MainState;

// --- Window (uMain.cpp) -----------------------------------------------------
void OnShown(MainState& s);
// Brings the window to the front, restored and active, as a file handed to
// it asks.
void RaiseWindow(MainState& s);
// Runs the close hooks, stops a running scan and waits for its worker.
void OnCloseRequest(MainState& s);
// "&Exit": the Close All reset, the stop request, then the close.
void ExitCommand(MainState& s);

// --- Result lists (main_lists.cpp) ----------------------------------------
// Empties the current entry: header, CLUT, pixels, palette and images.
void EntryReset(MainState& s);
// Opens the first selected row of the current list.
void OpenSelectedRow(MainState& s);
void OnListTabChanged(MainState& s, int index);
void OnListClicked(MainState& s, ListId list);
void SortCurrentList(MainState& s, int column);
void SearchCurrentList(MainState& s, const QString& text);
// Appends rows a scan made; their numbers are already given.
void AppendRows(MainState& s, const std::vector<ScanRow>& rows);
void UpdateCounter(MainState& s);
void SetListsEnabled(MainState& s, bool enabled);
// Ends every scan: re-enables the window, selects a row and opens it.
void EndOfRun(MainState& s);
void CloseAllReset(MainState& s);
// A Size cell read as hexadecimal: an optional "$", then the digits up to
// the first other character; none read as 0.
uint64_t SizeCellValue(std::string_view text);
// The row of the current list whose Name carries the selected index; null
// when there is none.
const ResultRow* SelectedIndexRow(const MainState& s);
// Selects `row` of the current list's view alone and scrolls it into view.
void SelectListRow(MainState& s, int row);

// The find at the selected index of the current list, as the exports and
// the write-back address it.
struct FindSelection {
  std::string source;
  uint64_t offset = 0;
  uint64_t size = 0;  // its Size cell
  std::string rowName;
  std::optional<ContainerSeen> seen;  // what the scan saw of the container
};
std::optional<FindSelection> SelectedFind(const MainState& s);

// Where the notices of writes on the window's thread go (an interrupted
// write undone, the wait for another writer): the status bar, at once, and
// standard error. Work on a worker thread uses WorkLink::Notice.
std::function<void(const std::string&)> WriteNotice(MainState& s);
// Undoes an interrupted write to `container` before it is read and tells
// the user in an "Information" box; a journal that cannot be applied is
// told through WriteNotice.
void RecoverBeforeReading(MainState& s, const std::string& container);

// Holds the window busy for its lifetime (MainState::busy), as running work
// does; when the last hold ends, the scans that arrived meanwhile start.
class BusyScope {
 public:
  explicit BusyScope(MainState& s);
  ~BusyScope();
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  MainState& s_;
};

// --- Opening a find (main_entry.cpp) --------------------------------------
// Reads the find into the current entry and fills the Info view and the
// CLUT selector; false on any failure (nothing is shown for it).
bool OpenEntryIntoState(MainState& s, const std::string& source, uint64_t offset,
                        uint64_t byteCount, OpenMode mode);
void ClearInfoView(MainState& s);

// --- Image view (main_image.cpp) --------------------------------------------
// Whether PaletteBuild paints the CLUT grid.
enum class ClutGrid : uint8_t { kSkip, kPaint };
// Whether PaletteBuild takes the palette afresh from the find's CLUT or its
// palette file, or keeps the one in use (the grid shows it as it is).
enum class PaletteUse : uint8_t { kReload, kKeep };
// Whether ImageRender shows the image control or only builds the image.
enum class ImageShown : uint8_t { kHidden, kVisible };

void PaletteBuild(MainState& s, ClutGrid grid, PaletteUse use);
void ImageRender(MainState& s, ImageShown shown);
// Sizes the image control from the zoom code (no rebuild).
void SizeImageControl(MainState& s);
void ClearImageControl(MainState& s);
// Scroll bars only for a picture larger than the view: without a picture on
// show the image control takes no room and the bars are off.
void FitImageView(MainState& s);
// Selection changes of the three selectors.
void OnZoomChanged(MainState& s, int index);
void OnClutChanged(MainState& s);
void OnBitDepthChanged(MainState& s, int index);
// The transparency check box and a click on the "Image" page.
void OnTransparencyClicked(MainState& s);
void OnBackgroundColour(MainState& s);
// "-1" (delta -1) and "+1" (delta +1).
void OnPaletteOffsetStep(MainState& s, int delta);
void OnPaletteOffsetKeyReleased(MainState& s);
// True when a typed character may reach the palette offset field.
bool PaletteOffsetCharAllowed(QChar c);
void OnRandomClicked(MainState& s);
void OnGenPalette(MainState& s);
void SetBackground(MainState& s, const QColor& colour);
// The value of the palette offset field: sign and digits up to the first
// other character; no digits read as 0.
int PaletteOffsetValue(const QString& text);

// --- Scanning (main_scan.cpp) -----------------------------------------------
bool ScanRunning(const MainState& s);
// "&Scan File...": asks for a file when the scan list is empty.
void StartScan(MainState& s);
// "Scan Directory...".
void ScanDirectoryCommand(MainState& s);
// Builds the scan list from a folder, breadth first, files only.
std::vector<std::string> ScanListFromFolder(MainState& s, const std::string& folder);
void OnFilesDropped(MainState& s, const QStringList& names);
// A file named on the command line or handed over by a second start: scanned
// when it is an existing file (after the running scan, if any). False when
// it is none.
bool ScanNamedFile(MainState& s, const QString& name);
// The arguments of a second start: its first argument is scanned, and the
// window comes to the front, when that names an existing file.
void OnHandOver(MainState& s, const QStringList& arguments);
// Sets the stop request and waits for the worker to end.
void StopScanAndWait(MainState& s);
// Starts the scans that arrived while a scan, an export or an edit ran.
void RunQueuedScans(MainState& s);

// --- Exports and Replace (main_export.cpp) ----------------------------------
// "Save &Image to PNG (First Palette)" and "Save Image to PNGs (&All
// Palettes)".
void SavePngCommand(MainState& s);
void SavePngAllPalettesCommand(MainState& s);
// The two batch items share this handler: item 10 writes every CLUT, any
// other item the first.
void SaveAllImagesCommand(MainState& s, int item);
void ExtractTimCommand(MainState& s);
void ExtractBmpCommand(MainState& s);
void ConvertBmpCommand(MainState& s);
void ReplaceTimCommand(MainState& s);
// Opens the selected row again from its container and puts the CLUT
// selector back at `clut` (when the find has that CLUT), then redraws.
void ReopenSelectedRow(MainState& s, int clut);

// --- Editing in other programs, patches (main_picture.cpp) ------------------
// "Save Image to Indexed PNG..." and "&Import PNG...".
void SaveIndexedPngCommand(MainState& s);
void ImportPngCommand(MainState& s);
// With "Write Patches Instead of Images" checked, the patch file a write
// into `container` goes to, asked in a save dialog; `cancelled` when that
// dialog was cancelled. Unchecked: no path, not cancelled.
struct PatchChoice {
  std::optional<std::string> path;
  bool cancelled = false;
};
PatchChoice ChoosePatch(MainState& s, const std::string& container);
// Says that the patch file `path` was written.
void ShowPatchWritten(MainState& s, const std::string& path);

// --- Editors (main_edit.cpp) ------------------------------------------------
// Connects the CLUT view (hover, row pick, colour edit) and the header
// editor of the "Info" tab.
void InstallEditors(MainState& s);
// The hover readout of a colour: "R: F9; G: 00; B: 00".
QString ClutReadoutText(QRgb colour);

}  // namespace zp::app
