/*
 * Connects Qt's override-only events to the window's std::function hooks and serves the result
 * lists to item views. MainWindow, ImageControl and ClutView turn show, close, drop, paint and
 * mouse events into hook calls or drawing; ClutView first maps the pointer to a swatch number.
 * ResultListModel reads a borrowed ResultList through a borrowed FindFilter. Reset rebuilds the
 * model's picture of the list, RowsAppended extends it in place when rows were only added, and
 * ListRow and ViewRow translate rows through passing_. CellTextCutOff and CutOffTipDelegate let a
 * cell's tooltip show only when its text does not fit.
 */
#include "app/widgets.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>
#include <QUrl>
#include <algorithm>
#include <cstdint>

#include "app/strings.h"

namespace zp::app {

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // shown_ keeps onShown to the first show; hiding and showing the window again runs only the base
  // handler.
  if (shown_) return;
  shown_ = true;
  // The hooks may ask questions: they run once the window is on screen and
  // the event loop runs, not inside show().
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (onShown) onShown();
      },
      Qt::QueuedConnection);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // onClose runs before the close is accepted; nothing here can veto the close.
  if (onClose) onClose();
  event->accept();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  // A find dragged out of this window is not a file to scan.
  if (event->mimeData()->hasFormat(QString::fromLatin1(kFindDragMime))) return;
  // Without acceptProposedAction here Qt never delivers the drop, so a drag that carries no URLs
  // is refused outright.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  QStringList names;
  // Non-local URLs such as http links are skipped; if none is local the drop stays unaccepted and
  // onDrop is not called.
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile()) names << url.toLocalFile();
  }
  if (names.isEmpty()) return;
  event->acceptProposedAction();
  if (onDrop) onDrop(names);
}

void ImageControl::paintEvent(QPaintEvent* event) {
  // image_ is the pointer stored by SetImage, so the QImage must stay alive while it is set; with
  // no image, or a null one, nothing is painted.
  if (!image_ || image_->isNull()) return;
  QPainter p(this);
  // With smoothing off, scaling to rect() repeats each source pixel as a sharp block: a
  // 16-pixel-wide image in a 400-pixel control gives 25-pixel blocks.
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  p.setClipRegion(event->region());
  p.drawImage(rect(), *image_);
}

ClutView::ClutView(QWidget* parent) : QWidget(parent) {
  // Tracking delivers mouseMoveEvent without a button held, so onHover follows the pointer.
  setMouseTracking(true);
  // Qt then skips erasing the background, so paintEvent must cover the whole rect, which its black
  // fill does.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

int ClutView::SwatchAt(QPoint p) const {
  // C++ division truncates toward zero, so x = 0 gives (-1)/25 = 0 and still lands in column 0;
  // negative points are caught by the check below. Example: (51, 26) gives column 2, row 1 and
  // swatch 1 * 16 + 2 = 18, returned only when colours > 18.
  const int column = (p.x() - 1) / kSwatch;
  const int row = (p.y() - 1) / kSwatch;
  if (p.x() < 0 || p.y() < 0 || column >= kColumns) return -1;
  const int swatch = row * kColumns + column;
  return swatch < colours ? swatch : -1;
}

void ClutView::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.setClipRegion(event->region());
  // The black fill comes first because the widget is opaque; it is all that shows while bitmap is
  // null.
  p.fillRect(rect(), Qt::black);
  if (bitmap.isNull()) return;
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  p.drawImage(rect(), bitmap);
}

void ClutView::mouseMoveEvent(QMouseEvent* event) {
  // Moves, releases and double clicks are all reported, with -1 off the swatches, so each hook
  // must accept -1.
  if (onHover) onHover(SwatchAt(event->position().toPoint()));
}

void ClutView::mouseReleaseEvent(QMouseEvent* event) {
  if (onRelease) onRelease(SwatchAt(event->position().toPoint()));
}

void ClutView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (onDoubleClick) onDoubleClick(SwatchAt(event->position().toPoint()));
}

bool CellTextCutOff(const QAbstractItemView* view, const QModelIndex& index) {
  if (!view || !index.isValid()) return false;
  const QString text = index.data(Qt::DisplayRole).toString();
  QStyleOptionViewItem option;
  // The option is built the way the view paints this cell, so the style's text rectangle matches
  // what is drawn.
  option.initFrom(view);
  option.rect = view->visualRect(index);
  option.text = text;
  option.features |= QStyleOptionViewItem::HasDisplay;
  QStyle* style = view->style();
  const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &option, view);
  // The style keeps this margin on both sides of a cell's text.
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
  // Example: a 100-pixel text rect and a focus margin metric of 2 give margin 3 and 94 pixels of
  // room; text 95 pixels wide counts as cut off. The view's font is measured, not a per-item font.
  return view->fontMetrics().horizontalAdvance(text) > textRect.width() - 2 * margin;
}

bool CutOffTipDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
  // For a tooltip over text that fits, any shown tip is hidden and the event is reported handled,
  // so the base class never shows the ToolTipRole text that data() supplies.
  if (event->type() == QEvent::ToolTip && !CellTextCutOff(view, index)) {
    QToolTip::hideText();
    return true;
  }
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}

int ResultListModel::rowCount(const QModelIndex& parent) const {
  // A flat table: only the invisible root has rows.
  return parent.isValid() ? 0 : shown_;
}

int ResultListModel::columnCount(const QModelIndex& parent) const {
  // Reads as parent.isValid() ? 0 : (discColumn_ ? 4 : 3).
  return parent.isValid() ? 0 : discColumn_ ? 4 : 3;
}

QVariant ResultListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= shown_) return {};
  // ListRow gives SIZE_MAX for a row it cannot map, which the bounds check below rejects.
  const size_t at = ListRow(index.row());
  if (at >= list_.rows.size()) return {};
  const ResultRow& row = list_.rows[at];
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
    // The tooltip role returns the same text as the display role; CutOffTipDelegate decides
    // whether it shows. The last branch serves column 3, present only while discColumn_ is set.
    const std::string_view text = index.column() == 0   ? row.name()
                                  : index.column() == 1 ? row.size()
                                  : index.column() == 2 ? row.resolution()
                                                        : list_.DiscFile(row);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
  }
  if (role == Qt::TextAlignmentRole) {
    int h = index.column() == 2 ? Qt::AlignHCenter : Qt::AlignLeft;
    return QVariant::fromValue(Qt::Alignment(h | Qt::AlignVCenter));
  }
  return {};
}

QVariant ResultListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static constexpr int kTitles[] = {kStrColName, kStrColSize, kStrColResolution, kStrColDiscFile};
  // columnCount() limits section to the 3 or 4 columns shown, so kTitles is never read past them.
  if (section < 0 || section >= columnCount()) return {};
  return Str(kTitles[section]);
}

void ResultListModel::RowsAppended(int oldCount) {
  const int now = static_cast<int>(list_.rows.size());
  // The first row of a disc image brings the fourth column.
  const bool newColumn = !discColumn_ && oldCount >= 0 && list_.HasDiscFiles();
  // Reset when nothing was added (now == oldCount, as after a sort), when the list shrank, when
  // oldCount differs from known_ so the views missed a change, or when the disc column must
  // appear. A negative oldCount converts to a huge size_t and always mismatches.
  if (now <= oldCount || size_t(oldCount) != known_ || newColumn) {
    Reset();
    return;
  }
  // known_ advances even when no new row passes the filter, so the next append's oldCount check
  // still matches.
  known_ = size_t(now);
  if (!narrowed_) {
    // Unfiltered example: oldCount 10 and now 15 insert view rows 10 to 14.
    beginInsertRows({}, oldCount, now - 1);
    shown_ = now;
    endInsertRows();
    return;
  }
  // Only rows from oldCount on go to the filter; their positions exceed every earlier one, so
  // appending keeps passing_ ascending for ViewRow's binary search, given PassingRows yields them
  // in order.
  const std::vector<uint32_t> added = PassingRows(list_, filter_, size_t(oldCount));
  if (added.empty()) return;
  beginInsertRows({}, shown_, shown_ + int(added.size()) - 1);
  passing_.insert(passing_.end(), added.begin(), added.end());
  shown_ = int(passing_.size());
  endInsertRows();
}

void ResultListModel::Reset() {
  beginResetModel();
  known_ = list_.rows.size();
  // The filter decides at each reset whether rows are mapped at all; while it does not narrow, a
  // view row equals its display position and passing_ stays empty.
  narrowed_ = filter_.Narrows();
  passing_ = narrowed_ ? PassingRows(list_, filter_) : std::vector<uint32_t>();
  shown_ = narrowed_ ? int(passing_.size()) : int(known_);
  discColumn_ = list_.HasDiscFiles();
  endResetModel();
}

size_t ResultListModel::ListRow(int viewRow) const {
  // SIZE_MAX stands for no list row; data() treats it as out of range.
  if (viewRow < 0) return SIZE_MAX;
  if (!narrowed_) return size_t(viewRow);
  return size_t(viewRow) < passing_.size() ? passing_[size_t(viewRow)] : SIZE_MAX;
}

int ResultListModel::ViewRow(size_t listRow) const {
  if (!narrowed_) return listRow < size_t(shown_) ? int(listRow) : -1;
  // passing_ is ascending, so lower_bound stops at a hidden position's successor and the equality
  // test yields -1.
  const auto at = std::lower_bound(passing_.begin(), passing_.end(), listRow);
  return at != passing_.end() && *at == listRow ? int(at - passing_.begin()) : -1;
}

}  // namespace zp::app
