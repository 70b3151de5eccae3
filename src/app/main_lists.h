// The result lists: appending, sorting and searching rows, the selection and
// opening the selected row, the end of a scan or a batch, "&Close All" and
// "&Exit".
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/result_lists.h"
#include "scan/scanner.h"

namespace zp::app {

struct ListsState;
struct MainState;

// Handlers that change only the lists take their part of the window state
// (ListsState); a MainState passes as one.

// Opens the first selected row of the current list (after undoing an
// interrupted write beside its container, on a worker).
void OpenSelectedRow(MainState& s);
// Opens the selected row again from its container and puts the CLUT
// selector back at `clut` (when the find has that CLUT), then redraws.
void ReopenSelectedRow(MainState& s, int clut);
void OnListTabChanged(MainState& s, int index);
void OnListClicked(MainState& s, ListId list);
void SortCurrentList(MainState& s, int column);
void SearchCurrentList(ListsState& s, const QString& text);
// Appends rows a scan made; their numbers are already given.
void AppendRows(MainState& s, const std::vector<ScanRow>& rows);
void UpdateCounter(ListsState& s);
// Ends a batch: re-enables the window, selects a row and opens it.
void EndOfRun(MainState& s);
// What a scan that has ended added: the rows from these on in each list are
// its finds; `name` is the file (or the folder holding the files) scanned.
struct ScanEnd {
  size_t goodAtStart = 0;
  size_t badAtStart = 0;
  std::string name;
  // Whether the scan read a file to its end and was not stopped: only then
  // can it say it found nothing.
  bool searched = true;
};
// The name a scan of `paths` goes by: the one file, or the folder that holds
// them all.
std::string ScanName(const std::vector<std::string>& paths);
// Ends a scan: re-enables the window, then selects the scan's first find
// with a picture (in the good list before the bad), scrolls to it and opens
// it; a scan that found nothing says so in the status bar.
void EndOfScan(MainState& s, const ScanEnd& end);
// "&Close All".
void CloseAllReset(MainState& s);
// "&Exit": the Close All reset, the cancel flag, then the close.
void ExitCommand(MainState& s);
// A Size cell read as hexadecimal: an optional "$", then the digits up to
// the first other character; none read as 0.
uint64_t SizeCellValue(std::string_view text);
// The row of the current list whose Name carries the selected index; null
// when there is none.
const ResultRow* SelectedIndexRow(const ListsState& s);
// Selects `row` of the current list's view alone and scrolls it into view.
void SelectListRow(ListsState& s, int row);

// The find at the selected index of the current list, as the exports and
// the write-back address it.
struct FindSelection {
  std::string source;
  uint64_t offset = 0;
  uint64_t size = 0;  // its Size cell
  std::string rowName;
  std::optional<ContainerSeen> seen;  // what the scan saw of the container
};
std::optional<FindSelection> SelectedFind(const ListsState& s);

}  // namespace zp::app
