// The few QWidget and QObject subclasses the window needs because Qt offers
// these events only to overrides: the main window's show, close and drop
// events, the image control's painting, the result lists' model, and a
// filter that hands a widget's events to a function.
#pragma once

#include <QAbstractTableModel>
#include <QImage>
#include <QMainWindow>
#include <QObject>
#include <QStringList>
#include <QStyledItemDelegate>
#include <functional>

#include "scan/find_filter.h"
#include "scan/result_lists.h"

namespace zp::app {

// The mime type that marks a drag of a find out of this window, so that the
// window does not take its own drag for files to scan.
inline constexpr char kFindDragMime[] = "application/x-zorbitp-find";

class MainWindow : public QMainWindow {
 public:
  // Run once when the window is first shown (from the event loop), when it
  // is asked to close (the close always proceeds), and with the local files
  // dropped on it.
  std::function<void()> onShown;
  std::function<void()> onClose;
  std::function<void(const QStringList&)> onDrop;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  bool shown_ = false;
};

// Draws the display image scaled to the control's size, each source pixel a
// sharp block (no smoothing).
class ImageControl : public QWidget {
 public:
  explicit ImageControl(QWidget* parent) : QWidget(parent) {}
  void SetImage(const QImage* image) {
    image_ = image;
    update();
  }
  const QImage* image() const { return image_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const QImage* image_ = nullptr;
};

// The CLUT view: one swatch per colour of the shown CLUT, drawn from a
// bitmap of one pixel per colour (16 wide) scaled to the control's size.
// Mouse events go to the functions with the swatch under the mouse, or -1.
class ClutView : public QWidget {
 public:
  static constexpr int kSwatch = 25;
  static constexpr int kColumns = 16;

  explicit ClutView(QWidget* parent);
  // Column (x - 1) div 25 and row (y - 1) div 25, truncated toward zero;
  // -1 outside the grid or past the last colour.
  int SwatchAt(QPoint p) const;

  QImage bitmap;    // kColumns x rows, Format_RGB32
  int colours = 0;  // colours in the shown CLUT
  std::function<void(int swatch)> onHover;
  std::function<void(int swatch)> onRelease;
  std::function<void(int swatch)> onDoubleClick;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// The rows of one result list that pass the window's filter, in display
// order, as three text columns, and a fourth, "Disc File", while some row of
// the list has one. A view's row number is turned into the row's display
// position in the list (and back) here; without a filter they are the same.
class ResultListModel : public QAbstractTableModel {
 public:
  ResultListModel(const ResultList& list, const FindFilter& filter, QObject* parent)
      : QAbstractTableModel(parent), list_(list), filter_(filter) {}

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Tells the views what changed in the list: rows appended at the end, or
  // anything else (a sort, a clear), which drops the selection.
  // `oldCount` is the number of rows the list had before.
  void RowsAppended(int oldCount);
  // Also after the filter has changed.
  void Reset();

  // The display position in the list of a view's row; the view's row of a
  // display position, or -1 when the filter hides it.
  size_t ListRow(int viewRow) const;
  int ViewRow(size_t listRow) const;
  // The number of rows of the list the views know of, shown or not.
  size_t Known() const { return known_; }

 private:
  const ResultList& list_;
  const FindFilter& filter_;
  int shown_ = 0;                  // rows the views know of
  size_t known_ = 0;               // rows of the list that were offered to the filter
  bool narrowed_ = false;          // the filter narrowed the list at the last reset
  std::vector<uint32_t> passing_;  // display positions shown, while narrowed
  bool discColumn_ = false;        // the views show the fourth column
};

// True when the text of the cell at `index` does not fit its column and is
// drawn cut off.
bool CellTextCutOff(const QAbstractItemView* view, const QModelIndex& index);

// Draws cells as usual but shows a cell's tooltip only when its text is cut
// off.
class CutOffTipDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;
};

// Hands every event of the watched object to a function; returning true
// eats the event.
class EventHook : public QObject {
 public:
  using Fn = std::function<bool(QObject*, QEvent*)>;
  EventHook(QObject* watched, Fn fn) : QObject(watched), fn_(std::move(fn)) {
    watched->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override { return fn_(watched, event); }

 private:
  Fn fn_;
};

}  // namespace zp::app
