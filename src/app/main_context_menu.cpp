/*
 * Serves the right-click menu of the two result lists and the dragging of a find out of them. A
 * right click selects and opens the row, then shows a menu of copy, export and reveal actions plus
 * the matching "&Operations" items. A left-button drag writes the find as a PNG, or as a TIM with
 * Shift held, to a scratch folder and drags that file. Session state (the last export folder and
 * the scratch folder) lives in one FindMenuState on MainState, made on first use.
 */
#include "app/main_context_menu.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDrag>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QUrl>

#include "app/main_lists.h"
#include "app/main_menu.h"
#include "app/main_state.h"
#include "app/main_work.h"
#include "app/strings.h"
#include "app/widgets.h"
#include "core/file_io.h"
#include "core/tim.h"
#include "io/entry_writer.h"
#include "io/png_writer.h"
#include "view/entry.h"

namespace zp::app {

struct FindMenuState {
  // Stays empty until a folder dialog returns a non-empty choice.
  QString exportFolder;                       // where the last "... To..." wrote, this session
  // Made on the first drag and kept for the window's lifetime, so the drop target can still read
  // files after the drag ends.
  std::unique_ptr<QTemporaryDir> dragFolder;  // the files of drags, until the window goes
};

namespace {

FindMenuState& MenuState(MainState& s) {
  // Lazily created, so FindExportFolder can report an empty folder when no export has run yet.
  if (!s.findMenu) s.findMenu = std::make_shared<FindMenuState>();
  return *s.findMenu;
}

QString HexOffset(uint64_t offset) {
  // Uppercase hex with a "0x" prefix, e.g. 4096 gives "0x1000".
  return QStringLiteral("0x") + QString::number(offset, 16).toUpper();
}

// The find at display position `listRow` of the current list, as the
// exports address it.
std::optional<FindSelection> FindAtRow(const ListsState& s, size_t listRow) {
  const ResultList& list = s.lists[s.currentList];
  // `listRow` is a position in the list's rows, not a view row; callers map view rows through the
  // model's ListRow first.
  if (listRow >= list.rows.size()) return std::nullopt;
  const ResultRow& row = list.rows[listRow];
  const std::optional<size_t> index = RowIndexOfName(row.name());
  // A row whose name carries no index, or an index past the list's finds, yields no find rather
  // than a wrong container or offset.
  if (!index || *index >= list.size()) return std::nullopt;
  return FindSelection{list.sources[*index], list.offsets[*index], SizeCellValue(row.size()),
                       std::string(row.name()), std::nullopt};
}

// "<container>_<row name>" (the start of the names the exports give).
std::string ExportBaseName(const FindSelection& find) {
  return FileNamePart(find.source) + "_" + find.rowName;
}

// The find drawn through its first CLUT (a grey ramp for finds shown
// through a palette file), for export: straight alpha.
Result<Image> ExportImageOf(const WindowState& s, const FindSelection& find) {
  OpenOptions options;
  options.lenient = s.settings.lenient;
  Result<Entry> entry = OpenEntry(find.source, find.offset, find.size, options);
  if (!entry) return Status::Fail(entry.message());
  // A find that opens but does not decode has no pixels, so it is refused with a message naming
  // its row.
  if (!entry->decoded())
    return Status::Fail("\"" + find.rowName + "\" is a mixed find: it has no image to save");
  PaletteTable palette = PaletteFromClut(*entry);
  if (UsesPaletteFile(entry->header.kind)) {
    std::vector<Rgb> ramp(256);
    // For 16 colours the ramp repeats every 16 entries: entry 15 is 255 and entry 16 wraps back to
    // 0; for 256 colours each entry i is grey i.
    const int colours = entry->header.kind == kKind4NoClut ? 16 : 256;
    for (int i = 0; i < 256; ++i) {
      const auto v = uint8_t(std::min(255, (i % colours) * 255 / (colours - 1)));
      ramp[size_t(i)] = {v, v, v};
    }
    palette = PaletteFromRow(std::move(ramp));
  }
  RenderSettings settings;
  settings.transparency = s.settings.blackTransp;
  // Only the transparency setting is passed, not the view background, because the export keeps
  // straight alpha instead of a composited colour.
  Result<Rendered> rendered = Render(*entry, palette, settings);
  if (!rendered) return Status::Fail(rendered.message());
  return std::move(rendered->exported);
}

// Asks for the folder of "Export PNG To..." or "Extract TIM To...".
QString AskExportFolder(MainState& s, const QString& title) {
  // Without a folder dialog the command does nothing, the same as a cancelled dialog.
  if (!s.dialogs.folder) return {};
  const QString folder = s.dialogs.folder(s.window, title);
  if (!folder.isEmpty()) MenuState(s).exportFolder = folder;
  return folder;
}

void Saved(WindowState& s, const std::string& path) {
  s.window->statusBar()->showMessage(QStringLiteral("Saved \"%1\"").arg(Q(path)), 8000);
}

void ExportPngTo(MainState& s) {
  if (s.busy) return;
  const std::optional<FindSelection> find = SelectedFind(s);
  if (!find) return;
  const QString folder = AskExportFolder(s, QStringLiteral("Export PNG To..."));
  if (folder.isEmpty()) return;
  const std::string path = folder.toStdString() + "/" + ExportBaseName(*find) + ".png";
  // The image is rendered here on the window's thread, where errors can be shown at once; only the
  // file write goes to the worker.
  Result<Image> image = ExportImageOf(s, *find);
  if (!image) {
    ShowError(s.dialogs, s.window, Q(image.message()));
    return;
  }
  // The rendered image is moved into the worker lambda, so the window's thread does not touch it
  // while the write runs.
  RunWork<Status>(
      s, [path, image = std::move(*image)](WorkLink&) { return WritePng(path, image); },
      [path](MainState& st, Status written) {
        if (!written)
          ShowError(st.dialogs, st.window, Q(written.message()));
        else
          Saved(st, path);
      });
}

void ExtractTimTo(MainState& s) {
  if (s.busy) return;
  const std::optional<FindSelection> find = SelectedFind(s);
  if (!find) return;
  const QString folder = AskExportFolder(s, QStringLiteral("Extract TIM To..."));
  if (folder.isEmpty()) return;
  const std::string path = folder.toStdString() + "/" + ExportBaseName(*find) + ".tim";
  // The TIM bytes are copied straight from the container on the worker; nothing is decoded.
  RunWork<Status>(
      s,
      [find = *find, path](WorkLink&) {
        return WriteEntry(find.source, find.offset, find.size, path);
      },
      [path](MainState& st, Status written) {
        if (!written)
          ShowError(st.dialogs, st.window, Q(written.message()));
        else
          Saved(st, path);
      });
}

void Copy(const QString& text) {
  QGuiApplication::clipboard()->setText(text);
}

}  // namespace

QString FindExportFolder(const MainState& s) {
  return s.findMenu ? s.findMenu->exportFolder : QString();
}

QMenu* BuildFindMenu(MainState& s, QWidget* parent) {
  auto* menu = new QMenu(parent);
  const std::optional<FindSelection> find = SelectedFind(s);
  // Every item is enabled only while a find is selected and no work is running; the state is fixed
  // when the menu is built.
  auto add = [&](const char* caption, std::function<void()> fn) {
    QAction* action = menu->addAction(QString::fromLatin1(caption));
    action->setEnabled(find.has_value() && !s.busy);
    QObject::connect(action, &QAction::triggered, menu, std::move(fn));
    return action;
  };
  add("&Open", [&s] {
    // Opening the row and then switching to the "Image" tab lets "&Open" show the find even when
    // another view tab was current.
    OpenSelectedRow(s);
    s.viewTabs->setCurrentWidget(s.imagePage);
  });
  add("&Copy Offset", [&s] {
    // The copy items read the selection again when triggered rather than using `find` captured at
    // build time.
    if (auto f = SelectedFind(s)) Copy(HexOffset(f->offset));
  });
  add("Copy &Name", [&s] {
    if (auto f = SelectedFind(s)) Copy(Q(f->rowName));
  });
  add("Copy as &FILE@OFFSET", [&s] {
    if (auto f = SelectedFind(s)) Copy(Q(f->source) + QLatin1Char('@') + HexOffset(f->offset));
  });
  add("Export &PNG To...", [&s] { ExportPngTo(s); });
  add("Extract &TIM To...", [&s] { ExtractTimTo(s); });
  add("Open Containing Fol&der", [&s] {
    if (auto f = SelectedFind(s))
      QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(Q(f->source)).absolutePath()));
  });
  menu->addSeparator();
  // The "&Operations" items that act on the find, as they stand there.
  for (int item : {kItemSavePng, kItemSavePngAllPalettes, kItemSaveIndexedPng, kItemExtractBmp,
                   kItemExtractTim, kItemReplaceTim, kItemImportPng}) {
    // These are the menu bar's own QActions, so their enabled state and handlers stay those of
    // "&Operations"; absent or unbuilt items are skipped.
    if (size_t(item) < s.items.size() && s.items[size_t(item)])
      menu->addAction(s.items[size_t(item)]);
  }
  return menu;
}

void ShowFindMenu(MainState& s, QPoint global) {
  QMenu* menu = BuildFindMenu(s, s.window);
  // exec blocks until the menu closes; deleteLater then frees it once its triggered handlers have
  // returned.
  menu->exec(global);
  menu->deleteLater();
}

std::optional<std::string> WriteDragFile(MainState& s, size_t listRow, bool tim) {
  const std::optional<FindSelection> find = FindAtRow(s, listRow);
  if (!find) return std::nullopt;
  FindMenuState& m = MenuState(s);
  if (!m.dragFolder) {
    m.dragFolder =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zorbitp-drag-XXXXXX"));
  }
  if (!m.dragFolder->isValid()) {
    ShowError(s.dialogs, s.window,
              QStringLiteral("Cannot make a scratch folder: %1").arg(m.dragFolder->errorString()));
    return std::nullopt;
  }
  const std::string path =
      m.dragFolder->path().toStdString() + "/" + ExportBaseName(*find) + (tim ? ".tim" : ".png");
  Status written;
  // Unlike the menu exports, a drag writes on the window's thread, because the file has to exist
  // before the drag starts.
  if (tim) {
    written = WriteEntry(find->source, find->offset, find->size, path);
  } else {
    Result<Image> image = ExportImageOf(s, *find);
    written = image ? WritePng(path, *image) : Status::Fail(image.message());
  }
  if (!written) {
    ShowError(s.dialogs, s.window, Q(written.message()));
    return std::nullopt;
  }
  return path;
}

void StartFindDrag(MainState& s, QWidget* source, size_t listRow, bool tim) {
  const std::optional<std::string> path = WriteDragFile(s, listRow, tim);
  if (!path) return;
  auto* data = new QMimeData;
  data->setUrls({QUrl::fromLocalFile(Q(*path))});
  // The empty entry of kFindDragMime only marks the drag as a find from this window.
  data->setData(QString::fromLatin1(kFindDragMime), QByteArray());
  // A PNG drag also carries the picture itself, read back from the written file, for targets that
  // take image data and not files.
  if (!tim) data->setImageData(QImage(Q(*path)));
  auto* drag = new QDrag(source);
  drag->setMimeData(data);
  drag->exec(Qt::CopyAction);
}

void InstallFindMenus(MainState& s) {
  for (size_t i = 0; i < 2; ++i) {
    QTableView* view = s.listViews[i];
    const ListId list = ListId(i);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(view, &QWidget::customContextMenuRequested, s.window,
                     [&s, view, list](QPoint at) {
                       const QModelIndex index = view->indexAt(at);
                       // Clicks on empty space or on a disabled list get no menu.
                       if (!index.isValid() || !view->isEnabled()) return;
                       // Only the list on show answers, since FindAtRow and SelectedFind read the
                       // current list.
                       if (s.currentList != list) return;
                       SelectListRow(s, int(s.listModels[size_t(list)]->ListRow(index.row())));
                       // The clicked row is selected and opened before the menu is built, so its
                       // items act on that row.
                       OnListClicked(s, list);
                       ShowFindMenu(s, view->viewport()->mapToGlobal(at));
                     });
    // A row dragged out of the list: the press, then a move past the
    // drag distance with the left button held.
    auto pressed = std::make_shared<std::pair<QPoint, int>>(QPoint(), -1);
    new EventHook(view->viewport(), [&s, view, list, pressed](QObject*, QEvent* e) {
      if (e->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(e);
        pressed->first = me->position().toPoint();
        // A press with another button stores -1, so the move that follows cannot start a drag.
        pressed->second = me->button() == Qt::LeftButton ? view->indexAt(pressed->first).row() : -1;
      } else if (e->type() == QEvent::MouseMove && pressed->second >= 0) {
        auto* me = static_cast<QMouseEvent*>(e);
        if (!(me->buttons() & Qt::LeftButton)) return false;
        if ((me->position().toPoint() - pressed->first).manhattanLength() <
            QApplication::startDragDistance())
          return false;
        const int row = pressed->second;
        // Reset before the drag starts, so one press yields at most one drag even though exec runs
        // its own event loop.
        pressed->second = -1;
        if (s.currentList != list) return false;
        // The pressed view row is mapped to its list row; Shift at the move, not at the press,
        // picks TIM over PNG.
        StartFindDrag(s, view, s.listModels[size_t(list)]->ListRow(row),
                      me->modifiers().testFlag(Qt::ShiftModifier));
        // Returning true consumes the move, so the view does not also begin a rubber-band
        // selection.
        return true;
      }
      return false;
    });
  }
}

}  // namespace zp::app
