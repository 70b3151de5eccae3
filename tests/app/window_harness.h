// Drives the real main window headless: the dialog seam answers from
// queues and records every message box; containers are written from
// hand-made TIMs.
#pragma once

#include <QAbstractItemModel>
#include <QColorDialog>
#include <QDir>
#include <QHeaderView>
#include <QMainWindow>
#include <QTableView>
#include <QTest>
#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main_edit.h"
#include "app/main_entry.h"
#include "app/main_export.h"
#include "app/main_image.h"
#include "app/main_lists.h"
#include "app/main_menu.h"
#include "app/main_picture.h"
#include "app/main_scan.h"
#include "app/main_status.h"
#include "app/main_work.h"
#include "app/main_write.h"
#include "app/uMain.h"
#include "support/file_helpers.h"
#include "support/tim_builder.h"

namespace zp::test {

using app::MainState;

// A container of TIMs, each at a 16-byte boundary after a gap of zeros.
struct TimContainer {
  std::vector<uint8_t> bytes;
  std::vector<uint64_t> offsets;

  void Add(const TimSpec& spec, size_t gap = 16) {
    bytes.resize((bytes.size() + gap + 15) / 16 * 16, 0);
    offsets.push_back(bytes.size());
    std::vector<uint8_t> tim = BuildTim(spec);
    bytes.insert(bytes.end(), tim.begin(), tim.end());
  }
  std::string Write(const std::string& path) {
    std::vector<uint8_t> padded = bytes;
    padded.resize(padded.size() + 32, 0);
    test::WriteBytes(path, padded);
    return path;
  }
};

// Pixel data without the byte 0x10, so no TIM is found inside another.
inline std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> d(n);
  for (size_t i = 0; i < n; ++i) d[i] = uint8_t(0x21 + (i * 7) % 0x50);
  return d;
}

struct Window {
  TempDir scratch;                    // removed with everything in it when the window is gone
  std::string work = scratch.path();  // the work folder, ending in '/'
  std::deque<QString> files;
  std::deque<QString> folders;
  std::deque<QMessageBox::StandardButton> buttons;
  std::vector<app::MessageSpec> shown;
  std::vector<app::FileDialogSpec> fileSpecs;  // every file dialog asked for
  // The colour dialog's answer (nothing: cancel) and the colours it was
  // opened with.
  std::optional<QColor> colourAnswer = QColor(Qt::magenta);
  QColor colourOffered;
  std::array<QColor, 16> customOffered;
  std::unique_ptr<MainState> s;

  Window() {
    app::Dialogs d;
    d.file = [this](QWidget*, const app::FileDialogSpec& spec) {
      fileSpecs.push_back(spec);
      return Pop(files);
    };
    d.folder = [this](QWidget*, const QString&) { return Pop(folders); };
    d.colour = [this](QWidget*, const QColor& current) {
      colourOffered = current;
      for (int i = 0; i < 16; ++i) customOffered[size_t(i)] = QColorDialog::customColor(i);
      return colourAnswer;
    };
    d.message = [this](QWidget*, const app::MessageSpec& m) {
      shown.push_back(m);
      if (buttons.empty())
        return m.defaultButton == QMessageBox::NoButton ? QMessageBox::Ok : m.defaultButton;
      QMessageBox::StandardButton b = buttons.front();
      buttons.pop_front();
      return b;
    };
    s = app::BuildMainWindow(std::move(d));
    s->workFolder = work;
    s->programPath = work + "zorbitp";
    s->window->show();
    (void)QTest::qWaitForWindowExposed(s->window);
  }
  ~Window() { s.reset(); }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  static QString Pop(std::deque<QString>& q) {
    if (q.empty()) return {};
    QString v = q.front();
    q.pop_front();
    return v;
  }

  std::string Path(const std::string& name) const { return work + name; }

  bool WaitForScan(int timeoutMs = 120000) {
    return QTest::qWaitFor([this] { return !app::ScanRunning(*s); }, timeoutMs);
  }
  bool Scan(std::vector<std::string> paths) {
    s->scanList = std::move(paths);
    app::StartScan(*s);
    return WaitForScan();
  }

  // Waits until no export or edit holds the window: its work off the
  // window's thread has ended and its outcome has been shown.
  bool WaitForWork(int timeoutMs = 120000) {
    return QTest::qWaitFor([this] { return !app::WorkRunning(*s); }, timeoutMs);
  }

  QTableView* List(ListId id) const { return s->listViews[size_t(id)]; }
  QString Cell(ListId id, int row, int column) const {
    QAbstractItemModel* m = List(id)->model();
    return m->data(m->index(row, column)).toString();
  }
  int Rows(ListId id) const { return List(id)->model()->rowCount(); }
  int SelectedRow(ListId id) const {
    const QModelIndexList rows = List(id)->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
  }
  // A click on a row of a list, as the user makes it.
  void ClickRow(ListId id, int row) {
    QTableView* view = List(id);
    const QModelIndex index = view->model()->index(row, 0);
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
  }
  void ClickHeader(ListId id, int column) {
    QHeaderView* header = List(id)->horizontalHeader();
    const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
  }
  bool ItemEnabled(int item) const { return app::ItemEnabled(*s, item); }
  // Selects `row` of a list and opens it, as a click does.
  void Open(ListId id, int row) {
    if (s->listTabs->currentIndex() != int(id)) s->listTabs->setCurrentIndex(int(id));
    ClickRow(id, row);
  }
  // The message boxes shown with `caption`.
  int Count(const QString& caption) const {
    int n = 0;
    for (const app::MessageSpec& m : shown) n += m.caption == caption;
    return n;
  }
};

}  // namespace zp::test
