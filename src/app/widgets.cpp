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

#include "app/strings.h"

namespace zp::app {

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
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
  if (onClose) onClose();
  event->accept();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  QStringList names;
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile()) names << url.toLocalFile();
  }
  if (names.isEmpty()) return;
  event->acceptProposedAction();
  if (onDrop) onDrop(names);
}

void ImageControl::paintEvent(QPaintEvent* event) {
  if (!image_ || image_->isNull()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  p.setClipRegion(event->region());
  p.drawImage(rect(), *image_);
}

ClutView::ClutView(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

int ClutView::SwatchAt(QPoint p) const {
  const int column = (p.x() - 1) / kSwatch;
  const int row = (p.y() - 1) / kSwatch;
  if (p.x() < 0 || p.y() < 0 || column >= kColumns) return -1;
  const int swatch = row * kColumns + column;
  return swatch < colours ? swatch : -1;
}

void ClutView::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.setClipRegion(event->region());
  p.fillRect(rect(), Qt::black);
  if (bitmap.isNull()) return;
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  p.drawImage(rect(), bitmap);
}

void ClutView::mouseMoveEvent(QMouseEvent* event) {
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
  option.initFrom(view);
  option.rect = view->visualRect(index);
  option.text = text;
  option.features |= QStyleOptionViewItem::HasDisplay;
  QStyle* style = view->style();
  const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &option, view);
  // The style keeps this margin on both sides of a cell's text.
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
  return view->fontMetrics().horizontalAdvance(text) > textRect.width() - 2 * margin;
}

bool CutOffTipDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event->type() == QEvent::ToolTip && !CellTextCutOff(view, index)) {
    QToolTip::hideText();
    return true;
  }
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}

int ResultListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : shown_;
}

int ResultListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : discColumn_ ? 4 : 3;
}

QVariant ResultListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= shown_ || size_t(index.row()) >= list_.rows.size()) {
    return {};
  }
  const ResultRow& row = list_.rows[size_t(index.row())];
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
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
  if (section < 0 || section >= columnCount()) return {};
  return Str(kTitles[section]);
}

void ResultListModel::RowsAppended(int oldCount) {
  const int now = static_cast<int>(list_.rows.size());
  // The first row of a disc image brings the fourth column.
  const bool newColumn = !discColumn_ && oldCount >= 0 && list_.HasDiscFiles();
  if (now <= oldCount || oldCount != shown_ || newColumn) {
    Reset();
    return;
  }
  beginInsertRows({}, oldCount, now - 1);
  shown_ = now;
  endInsertRows();
}

void ResultListModel::Reset() {
  beginResetModel();
  shown_ = static_cast<int>(list_.rows.size());
  discColumn_ = list_.HasDiscFiles();
  endResetModel();
}

}  // namespace zp::app
