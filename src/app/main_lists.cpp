// The two result lists: appending, the entry selection, sorting, search,
// the end of a scan and the Close All reset.
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>

#include "app/main_entry.h"
#include "app/main_image.h"
#include "app/main_lists.h"
#include "app/main_menu.h"
#include "app/main_state.h"
#include "app/main_status.h"
#include "app/main_work.h"
#include "app/strings.h"
#include "app/widgets.h"
#include "core/file_io.h"
#include "core/tim.h"
#include "scan/results_file.h"

namespace zp::app {
namespace {

// Index of the CLUT page in viewTabs, whose caption OpenRow and the resets rewrite.
constexpr int kClutTab = 2;

}  // namespace

// An optional '$' followed by hex digits, read up to the first other character. For example, "$1A0
// bytes" gives 416, and "" or "$" gives 0. The shift test stops reading once another digit would
// overflow 64 bits.
uint64_t SizeCellValue(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && text[i] == '$') ++i;
  uint64_t v = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) break;
    if (v >> 60) break;  // keeps a damaged cell from overflowing
    v = v * 16 + uint64_t(d);
  }
  return v;
}

namespace {

QTableView* CurrentView(ListsState& s) {
  return s.listViews[size_t(s.currentList)];
}
ResultListModel* CurrentModel(ListsState& s) {
  return s.listModels[size_t(s.currentList)];
}

// OpenRow disables the Random check for these kinds.
bool IsDirectColourKind(uint8_t kind) {
  return kind == kKind16 || kind == kKind24 || kind == kKind16Clut || kind == kKind24Clut;
}

}  // namespace

// Without a narrowing filter the lists give their own text. With one, the counter pairs each
// model's shown rows with that list's total.
void UpdateCounter(ListsState& s) {
  if (!s.filter.Narrows()) {
    s.counterLabel->setText(QString::fromStdString(s.lists.CounterText()));
    return;
  }
  s.counterLabel->setText(QString::fromStdString(
      FilteredCounterText(size_t(s.listModels[0]->rowCount()), s.lists.good.rows.size(),
                          size_t(s.listModels[1]->rowCount()), s.lists.bad.rows.size())));
}

// The old row counts are taken before appending, so each model announces only the new rows. The
// header editor is closed only when rows actually arrive. scanned keeps one container per source,
// and the latest row wins.
void AppendRows(MainState& s, const std::vector<ScanRow>& rows) {
  const int oldGood = int(s.lists.good.rows.size());
  const int oldBad = int(s.lists.bad.rows.size());
  if (!rows.empty()) ClearHeaderEditor(s);
  for (const ScanRow& r : rows) {
    s.lists[r.list].AppendNamed(r.row, r.offset, r.source, r.discFile);
    s.scanned[r.source] = r.container;
  }
  s.listModels[0]->RowsAppended(oldGood);
  s.listModels[1]->RowsAppended(oldBad);
  UpdateCounter(s);
}

namespace {

// A find whose container has gone or cannot be read: the reason in a box,
// and nothing of an earlier find left on view.
void ShowUnreadableContainer(MainState& s, const std::string& reason) {
  // The source is cleared first, so the palette generator and the "Use CLUT..." state see no find
  // on view.
  s.entrySource.clear();
  s.entryOffset = 0;
  s.entryByteCount = 0;
  s.genPaletteButton->setEnabled(false);
  s.randomCheck->setEnabled(false);
  s.bitDepthSelector->setEnabled(false);
  EntryReset(s);
  ClearInfoView(s);
  ClearImageControl(s);
  SetFindItemsEnabled(s, false);
  s.clutView->hide();
  s.statusField->setText(QStringLiteral("0000000000"));
  SetImageTabCaption(s, QStringLiteral("Image"));
  s.viewTabs->setTabText(kClutTab, QStringLiteral("CLUT"));
  SetStatusText(s, Str(kStrNoFile));
  ShowError(s.dialogs, s.window, QString::fromStdString(reason));
}

// Whether an interrupted write beside the find's container is undone
// (on a worker) before the find is opened.
enum class RecoverFirst : uint8_t { kYes, kDone };

// The view row is mapped to a list row, and the find's index is read from the row's Name. Sorting
// reorders rows, but sources and offsets stay at the index. Recovery runs on a worker and then
// calls back with kDone, so it is not tried twice. A failed open with no reason leaves the view as
// it was.
void OpenRow(MainState& s, RecoverFirst recover) {
  const ResultList& list = s.lists[s.currentList];
  QTableView* view = CurrentView(s);
  if (list.empty() || !view->selectionModel()) return;
  const QModelIndexList selected = view->selectionModel()->selectedRows();
  if (selected.isEmpty()) return;
  const size_t row = CurrentModel(s)->ListRow(selected.front().row());
  if (row >= list.rows.size()) return;
  // A Name without a row number (a damaged results file) names no find.
  const std::optional<size_t> index = RowIndexOfName(list.rows[row].name());
  if (!index || *index >= list.size()) return;
  s.selectedIndex = *index;
  s.entryRowName = list.rows[row].name();

  s.bitDepthSelector->setEnabled(true);
  s.paletteOffsetField->setText(QStringLiteral("0"));
  const std::string source = list.sources[*index];
  if (recover == RecoverFirst::kYes && WriteInterruptedBeside(source)) {
    RecoverThen(s, source, [](MainState& st) { OpenRow(st, RecoverFirst::kDone); });
    return;
  }
  std::string unreadable;
  // The size cell is read as hex through SizeCellValue.
  if (!OpenEntryIntoState(s, source, list.offsets[*index], SizeCellValue(list.rows[row].size()),
                          OpenMode::kFull, &unreadable)) {
    if (!unreadable.empty()) ShowUnreadableContainer(s, unreadable);
    return;
  }
  // Only a find drawn through a palette has one to generate; the palette
  // build below turns the button on for those.
  s.genPaletteButton->setEnabled(false);
  if (!s.entry.decoded()) return;  // mixed finds are listed in the Info view only

  const uint8_t kind = s.entry.header.kind;
  // Random starts checked exactly for kinds drawn through a palette file.
  s.randomCheck->setChecked(UsesPaletteFile(kind));
  s.randomCheck->setEnabled(!IsDirectColourKind(kind));
  PaletteBuild(s, ClutGrid::kPaint, PaletteUse::kReload);
  s.imageBuilt = false;
  ImageRender(s, ImageShown::kVisible);
  s.bitDepthSelector->setCurrentIndex(0);
  SetImageTabCaption(
      s,
      QStringLiteral("#%1: %2").arg(*index + 1).arg(QString::fromStdString(FileNamePart(source))));
  s.scrollArea->horizontalScrollBar()->setValue(0);
  s.scrollArea->verticalScrollBar()->setValue(0);
  s.clutView->move(1, 1);
  SetStatusText(s, QStringLiteral("Current File: \"%1\"").arg(QString::fromStdString(source)));
  s.viewTabs->setTabText(kClutTab,
                         kind == kKind4Clut ? QStringLiteral("CLUT [1]") : QStringLiteral("CLUT"));
}

}  // namespace

void OpenSelectedRow(MainState& s) {
  OpenRow(s, RecoverFirst::kYes);
}

// When the list is unsorted, the row at selectedIndex carries that index and is returned at once.
// Otherwise every row's Name is searched. Returns null when selectedIndex is out of range or no
// row names it.
const ResultRow* SelectedIndexRow(const ListsState& s) {
  const ResultList& list = s.lists[s.currentList];
  if (s.selectedIndex >= list.size()) return nullptr;
  // Unsorted, the row stands at its own index.
  if (s.selectedIndex < list.rows.size()) {
    const ResultRow& row = list.rows[s.selectedIndex];
    if (RowIndexOfName(row.name()) == s.selectedIndex) return &row;
  }
  for (const ResultRow& row : list.rows) {
    if (RowIndexOfName(row.name()) == s.selectedIndex) return &row;
  }
  return nullptr;
}

// row is a list row. When the filter hides it, the index is invalid and nothing is selected.
void SelectListRow(ListsState& s, int row) {
  QTableView* view = CurrentView(s);
  const QModelIndex index = CurrentModel(s)->index(CurrentModel(s)->ViewRow(size_t(row)), 0);
  if (!index.isValid()) return;
  view->selectionModel()->select(index,
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  view->scrollTo(index, QAbstractItemView::EnsureVisible);
}

void OnListTabChanged(MainState& s, int index) {
  if (index != 0 && index != 1) return;
  // The header editor is closed only when the tab really changes.
  if (s.currentList != ListId(index)) ClearHeaderEditor(s);
  s.currentList = ListId(index);
}

void OnListClicked(MainState& s, ListId list) {
  // Only a click on the bad list switches currentList here; a click on the good list opens the row
  // under the current list.
  if (list == ListId::kBad && s.currentList != list) {
    ClearHeaderEditor(s);
    s.currentList = ListId::kBad;
  }
  OpenSelectedRow(s);
}

// The selection is carried across the sort by the row index in its Name. Columns 0 to 3 sort by
// name, size, resolution and disc file. Any other column leaves the order alone but still resets
// the model.
void SortCurrentList(MainState& s, int column) {
  ResultList& list = s.lists[s.currentList];
  ClearHeaderEditor(s);
  // The selected find, by its row number, which a sort never changes.
  std::optional<size_t> selected;
  if (QItemSelectionModel* model = CurrentView(s)->selectionModel()) {
    const QModelIndexList rows = model->selectedRows();
    const size_t at = rows.isEmpty() ? SIZE_MAX : CurrentModel(s)->ListRow(rows.front().row());
    if (at < list.rows.size()) selected = RowIndexOfName(list.rows[at].name());
  }
  if (column == 0) list.SortByName();
  if (column == 1) list.SortBySize();
  if (column == 2) list.SortByResolution();
  if (column == 3) list.SortByDiscFile();
  CurrentModel(s)->Reset();
  if (!selected) return;
  for (size_t row = 0; row < list.rows.size(); ++row) {
    if (RowIndexOfName(list.rows[row].name()) == selected) {
      SelectListRow(s, int(row));
      return;
    }
  }
}

void SearchCurrentList(ListsState& s, const QString& text) {
  const ResultList& list = s.lists[s.currentList];
  // The prefix search covers the whole list. When its match is filtered out, the loop below takes
  // the first shown row whose name starts with the text, ignoring case. The search only scrolls;
  // it selects nothing.
  std::optional<size_t> row = list.FindPrefix(text.toStdString());
  if (!row) return;
  int viewRow = CurrentModel(s)->ViewRow(*row);
  // The first match is filtered out: the first shown row that matches.
  for (int r = 0; viewRow < 0 && r < CurrentModel(s)->rowCount(); ++r) {
    const size_t at = CurrentModel(s)->ListRow(r);
    if (QString::fromUtf8(list.rows[at].name().data(), qsizetype(list.rows[at].name().size()))
            .startsWith(text, Qt::CaseInsensitive))
      viewRow = r;
  }
  if (viewRow < 0) return;
  CurrentView(s)->scrollTo(CurrentModel(s)->index(viewRow, 0), QAbstractItemView::EnsureVisible);
}

namespace {

// What every end of a run does before a row is chosen.
void EnableAfterRun(MainState& s) {
  EntryReset(s);
  s.progressBar->setValue(0);
  SetListsEnabled(s, true);
  s.stopButton->setEnabled(false);
  UpdateCounter(s);
  s.statusField->setText(QStringLiteral("0000000000"));
  SetItemEnabled(s, kItemFile, true);
  SetItemEnabled(s, kItemCloseAll, true);
  // Clears the list of files the run was given.
  s.scanList.clear();
}

void SelectAndOpen(MainState& s, int row) {
  SelectListRow(s, row);
  OpenSelectedRow(s);
}

// The last row when all rows fit on a page, else the first.
void OpenLastOrFirstRow(MainState& s) {
  QTableView* view = CurrentView(s);
  const int rows = CurrentModel(s)->rowCount();
  if (rows == 0) return;
  const int rowHeight = std::max(1, view->verticalHeader()->defaultSectionSize());
  const int perPage = std::max(1, view->viewport()->height() / rowHeight);
  SelectAndOpen(s, rows > perPage ? 0 : rows - 1);
}

// The kind is the suffix after the last '_'. A name without '_' counts as having a picture.
bool RowHasPicture(const ResultRow& row) {
  const std::string_view name = row.name();
  const size_t cut = name.rfind('_');
  return cut == std::string_view::npos || !IsMixedKind(KindOfSuffix(name.substr(cut + 1)));
}

// The display row of the find with the lowest row index from `first` on,
// one with a picture before any other; nothing when there is no such find.
std::optional<int> FirstFindFrom(const ResultList& list, size_t first) {
  std::optional<std::pair<bool, size_t>> best;  // (no picture, index)
  std::optional<int> bestRow;
  for (size_t row = 0; row < list.rows.size(); ++row) {
    const std::optional<size_t> index = RowIndexOfName(list.rows[row].name());
    if (!index || *index < first) continue;
    const std::pair<bool, size_t> key{!RowHasPicture(list.rows[row]), *index};
    if (!best || key < *best) {
      best = key;
      bestRow = int(row);
    }
  }
  return bestRow;
}

}  // namespace

void EndOfRun(MainState& s) {
  EnableAfterRun(s);
  // With both lists empty, the full reset replaces opening a row.
  if (s.lists.good.empty() && s.lists.bad.empty()) {
    CloseAllReset(s);
    return;
  }
  OpenLastOrFirstRow(s);
}

// Trims the first path's folder until every path starts with it. When FolderPart keeps the
// trailing slash, "/games/a/x.bin" and "/games/b/y.bin" go from "/games/a/" to "/games/", which is
// returned as "/games". No common folder gives an empty name, and a single path is returned whole.
std::string ScanName(const std::vector<std::string>& paths) {
  if (paths.empty()) return {};
  if (paths.size() == 1) return paths.front();
  std::string folder = FolderPart(paths.front());
  for (const std::string& path : paths) {
    while (!folder.empty() && path.compare(0, folder.size(), folder) != 0)
      folder = FolderPart(folder.substr(0, folder.size() - 1));
  }
  if (folder.size() > 1) folder.pop_back();  // "/games", not "/games/"
  return folder;
}

void EndOfScan(MainState& s, const ScanEnd& end) {
  EnableAfterRun(s);
  const QString nothing =
      QStringLiteral("No TIMs found in \"%1\"").arg(QString::fromStdString(end.name));
  if (s.lists.good.empty() && s.lists.bad.empty()) {
    CloseAllReset(s);
    if (end.searched) SetStatusText(s, nothing);
    return;
  }
  // The good list is tried first, then the bad list, each for finds whose index is at least the
  // list's count recorded at the scan's start. The tab switches when the chosen list is not
  // current.
  for (const auto& [list, first] :
       {std::pair{ListId::kGood, end.goodAtStart}, std::pair{ListId::kBad, end.badAtStart}}) {
    if (const std::optional<int> row = FirstFindFrom(s.lists[list], first)) {
      if (s.currentList != list) s.listTabs->setCurrentIndex(int(list));
      SelectAndOpen(s, *row);
      return;
    }
  }
  // No new find in either list: a row is still opened, and a searched scan reports that nothing
  // was found.
  OpenLastOrFirstRow(s);
  if (end.searched) SetStatusText(s, nothing);
}

void CloseAllReset(MainState& s) {
  ClearInfoView(s);
  s.clutSelector->clear();
  s.clutIndexLabel->setText(Str(kStrClutIndex));
  s.clutIndexLabel->adjustSize();
  SetItemEnabled(s, kItemCloseAll, false);

  ClearImageControl(s);
  s.imageControl->resize(0, 0);
  s.readyToPaint = false;
  s.paletteOffsetField->setText(QStringLiteral("0"));

  SetFindItemsEnabled(s, false);
  s.clutView->hide();

  s.randomCheck->setEnabled(false);
  s.randomCheck->setChecked(false);
  s.genPaletteButton->setEnabled(false);
  s.bitDepthSelector->setEnabled(false);

  s.lists.good.sizeSort = SizeSort::kNone;
  s.lists.bad.sizeSort = SizeSort::kNone;
  SetListsEnabled(s, true);

  EntryReset(s);
  s.cancel = false;
  s.stopButton->setEnabled(false);
  s.statusField->setText(QStringLiteral("0000000000"));

  // The lists are emptied before the models reset, so both report zero rows before the counter is
  // read.
  s.lists.Clear();
  s.listModels[0]->Reset();
  s.listModels[1]->Reset();
  UpdateCounter(s);

  SetImageTabCaption(s, QStringLiteral("Image"));
  s.imageBuilt = false;
  s.clutView->update();
  s.clutReadout->clear();
  SetStatusText(s, Str(kStrNoFile));
  s.viewTabs->setTabText(kClutTab, QStringLiteral("CLUT"));

  ClearHeaderEditor(s);
  s.transparencyCheck->setText(Str(kStrTransparency));
}

// seen is filled only for a source recorded in scanned by appended rows.
std::optional<FindSelection> SelectedFind(const ListsState& s) {
  const ResultList& list = s.lists[s.currentList];
  const ResultRow* row = SelectedIndexRow(s);
  if (!row) return std::nullopt;
  FindSelection find{list.sources[s.selectedIndex], list.offsets[s.selectedIndex],
                     SizeCellValue(row->size()), std::string(row->name()), std::nullopt};
  if (auto seen = s.scanned.find(find.source); seen != s.scanned.end()) find.seen = seen->second;
  return find;
}

void ReopenSelectedRow(MainState& s, int clut) {
  OpenSelectedRow(s);
  // CLUT 0 is what the fresh open shows. Only a later CLUT that exists in the selector is
  // reapplied, and only for a decoded find.
  if (clut > 0 && clut < s.clutSelector->count() && s.entry.decoded()) {
    s.clutSelector->setCurrentIndex(clut);
    s.imageBuilt = false;
    PaletteBuild(s, ClutGrid::kPaint, PaletteUse::kReload);
    ImageRender(s, ImageShown::kVisible);
  }
}

void ExitCommand(MainState& s) {
  CloseAllReset(s);
  // Set after CloseAllReset, which clears cancel; in the other order the request to stop would be
  // lost.
  s.cancel = true;
  s.window->close();
}

}  // namespace zp::app
