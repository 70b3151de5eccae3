/*
 * Shows the Gallery tab, a grid of thumbnails of the rows of whichever result list is current,
 * read from the same list models and selection models the list views use. GalleryGrid derives the
 * layout from the cell size and viewport width and paints the cached thumbnails. On each paint it
 * hands the uncached thumbnails in view to ThumbWorker, which draws them on its own thread. Each
 * finished thumbnail is posted to the window's thread through a receiver object and put into the
 * ThumbnailCache. Cache keys carry a generation, and a new generation discards old thumbnails,
 * including ones still being drawn. Clicks, drags and the context menu act through the list
 * selection, so the gallery and the lists show the same find.
 */
#include "app/gallery.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "app/main_context_menu.h"
#include "app/main_lists.h"
#include "app/main_scan.h"
#include "app/main_state.h"
#include "app/thumbnails.h"
#include "app/widgets.h"

namespace zp::app {

namespace {

// One thumbnail to draw: which find, and the key it is cached under.
struct ThumbJob {
  // key is the ThumbKey the thumbnail is cached under. The other fields are the arguments
  // RenderThumbnail is called with.
  uint64_t key = 0;
  std::string path;
  uint64_t offset = 0;
  uint64_t byteCount = 0;
  int side = 0;
  bool lenient = false;
};

// Draws thumbnails one at a time on its own thread. The jobs wanted are
// replaced as a whole whenever the view changes, so a fast scroll never
// leaves a queue of thumbnails nobody sees any more.
class ThumbWorker {
 public:
  using Done = std::function<void(uint64_t key, std::shared_ptr<const Image>)>;
  // Run starts as soon as thread_ is constructed.
  explicit ThumbWorker(Done done) : done_(std::move(done)), thread_([this] { Run(); }) {}
  // stop_ and the emptied queue make Run return at its next wait. A thumbnail already being drawn
  // still finishes, and its done_ is called before join returns.
  ~ThumbWorker() {
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
      pending_.clear();
    }
    wake_.notify_all();
    thread_.join();
  }
  ThumbWorker(const ThumbWorker&) = delete;
  ThumbWorker& operator=(const ThumbWorker&) = delete;

  // Anything queued but not in `jobs` is dropped. Keys being drawn, or drawn and not yet Claimed,
  // are skipped so they are not drawn twice.
  void Want(std::vector<ThumbJob> jobs) {
    {
      std::lock_guard<std::mutex> lock(m_);
      pending_.clear();
      for (ThumbJob& job : jobs) {
        if (working_ && job.key == workingKey_) continue;  // already being drawn
        if (sent_.count(job.key) != 0) continue;           // drawn, on its way to the cache
        pending_.push_back(std::move(job));
      }
    }
    wake_.notify_all();
  }
  // Thumbnails sent but not yet Claimed do not count as work, which is why GalleryNow also checks
  // Missing.
  bool Idle() const {
    std::lock_guard<std::mutex> lock(m_);
    return pending_.empty() && !working_;
  }
  // The thumbnail `key` handed to Done has reached the window's thread.
  void Claimed(uint64_t key) {
    std::lock_guard<std::mutex> lock(m_);
    sent_.erase(key);
  }

 private:
  // The lock is released while drawing and while calling done_, so Want can replace the queue in
  // the meantime. A failed render becomes an empty Image, which is cached and painted as "No
  // picture" rather than retried.
  void Run() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || !pending_.empty(); });
      if (stop_) return;
      ThumbJob job = std::move(pending_.front());
      pending_.pop_front();
      working_ = true;
      workingKey_ = job.key;
      lock.unlock();
      Result<Image> drawn =
          RenderThumbnail(job.path, job.offset, job.byteCount, job.side, job.lenient);
      auto image = std::make_shared<const Image>(drawn ? std::move(*drawn) : Image());
      // Until the window's thread has it, a view change that still wants
      // it must not have it drawn again.
      lock.lock();
      working_ = false;
      sent_.insert(job.key);
      lock.unlock();
      done_(job.key, std::move(image));
      lock.lock();
    }
  }

  Done done_;
  mutable std::mutex m_;
  std::condition_variable wake_;
  std::deque<ThumbJob> pending_;
  bool stop_ = false;
  bool working_ = false;
  uint64_t workingKey_ = 0;
  std::unordered_set<uint64_t> sent_;  // drawn, not yet Claimed
  std::thread thread_;                 // last: started once the rest is ready
};

// A cell's height reserves kTextLines font lines under the thumbnail.
constexpr int kTextLines = 2;    // the name, the size in pixels
constexpr int kGap = 6;          // around a thumbnail, inside its cell
constexpr int kDefaultSide = 1;  // 128 px

// Cache keys: the cache's generation (a new one after a clear of the lists
// or a write into a container), the list, the size and the row index.
constexpr int kIndexBits = 40;
// The generation takes bits 44 to 59, the kBad list bit 43, the size code bits 41 and 42, and the
// row index bits 0 to 39. For example, generation 3, kBad, size code 1 and index 5 give
// (3<<44)|(1<<43)|(1<<41)|5.
uint64_t ThumbKey(uint32_t generation, ListId list, int sideCode, size_t index) {
  return (uint64_t(generation & 0xFFFF) << 44) | (uint64_t(list == ListId::kBad) << 43) |
         (uint64_t(sideCode & 3) << 41) | (uint64_t(index) & ((uint64_t{1} << kIndexBits) - 1));
}
// Reads back the 16 generation bits only, for comparison with GalleryTab::generation.
uint32_t GenerationOfKey(uint64_t key) {
  return uint32_t(key >> 44);
}

class GalleryGrid;

}  // namespace

// State shared by the grid, the worker's callback and the public functions below. It is reached
// through s.gallery. rendered counts the thumbnails that arrived in the current generation and
// were cached.
struct GalleryTab {
  ThumbnailCache cache{kGalleryCacheBytes};
  uint32_t generation = 1;
  size_t rendered = 0;
  int sideCode = kDefaultSide;
  std::array<size_t, 2> known{};  // rows of each list the gallery has seen
  QWidget* page = nullptr;
  GalleryGrid* grid = nullptr;
  QPointer<QWidget> gridViewport;  // null once the window is gone
  // Hands finished thumbnails to the window's thread; outlives the worker.
  std::unique_ptr<QObject> receiver;
  std::unique_ptr<ThumbWorker> worker;

  int side() const { return kGallerySides[sideCode]; }
  // Wraps at 16 bits to match the key field, so 0xFFFF is followed by 0. Thumbnails still arriving
  // with the old generation are then dropped by the receiver.
  void NewGeneration() {
    generation = (generation + 1) & 0xFFFF;
    cache.Clear();
  }
  // The receiver is deleted only after the join, so the worker's last done_ can still post to it.
  ~GalleryTab() {
    worker.reset();  // joined before what it reports to goes
    receiver.reset();
  }
};

namespace {

// Draws the rows of the current list in a grid. Only the vertical scroll bar is used, and every
// position is computed from its value.
class GalleryGrid : public QAbstractScrollArea {
 public:
  GalleryGrid(MainState& s, GalleryTab& tab, QWidget* parent)
      : QAbstractScrollArea(parent), s_(s), tab_(tab) {
    setObjectName(QStringLiteral("gallery"));
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
  }

  // Everything reads s_.currentList, so switching list tabs changes what is shown without any
  // state of the grid's own.
  ResultListModel* Model() const { return s_.listModels[size_t(s_.currentList)]; }
  int Count() const { return Model()->rowCount(); }
  // With side 128 and a font height of 16, a cell is 140 by 172.
  QSize Cell() const {
    const int side = tab_.side();
    return {side + 2 * kGap, side + 2 * kGap + kTextLines * fontMetrics().height()};
  }
  // There is at least one column even when the viewport is narrower than a cell. Grid rows round
  // up: 10 finds in 4 columns take 3 rows.
  int Columns() const { return std::max(1, viewport()->width() / Cell().width()); }
  int GridRows() const { return (Count() + Columns() - 1) / Columns(); }

  // The scroll range is the total grid height minus the viewport height, clamped to int. One step
  // is a quarter cell and one page is a viewport.
  void Relayout() {
    const QSize cell = Cell();
    const qint64 height = qint64(GridRows()) * cell.height();
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, int(std::clamp<qint64>(height - viewport()->height(), 0, INT_MAX)));
    bar->setSingleStep(std::max(1, cell.height() / 4));
    bar->setPageStep(std::max(1, viewport()->height()));
    viewport()->update();
  }

  // Returns a rectangle in viewport coordinates, or an empty one for a row out of range or very
  // far off screen. Row 5 with 4 columns, 140 by 172 cells and scroll 100 gives x 140, top 72.
  QRect CellRect(int row) const {
    if (row < 0 || row >= Count()) return {};
    const QSize cell = Cell();
    const int columns = Columns();
    const qint64 top = qint64(row / columns) * cell.height() - verticalScrollBar()->value();
    if (top < INT_MIN / 2 || top > INT_MAX / 2) return {};
    return {(row % columns) * cell.width(), int(top), cell.width(), cell.height()};
  }

  // Returns -1 for points left of or above the grid, right of the last full column, or past the
  // last find.
  int RowAt(QPoint p) const {
    const QSize cell = Cell();
    const int columns = Columns();
    if (p.x() < 0 || p.y() < 0 || p.x() >= columns * cell.width()) return -1;
    const qint64 gridRow = (qint64(p.y()) + verticalScrollBar()->value()) / cell.height();
    const qint64 row = gridRow * columns + p.x() / cell.width();
    return row < Count() ? int(row) : -1;
  }

  // Gives the first and last rows whose cells touch the viewport, clamped to the last find;
  // {-1,-1} makes the callers' loops run no times. With scroll 100, cell height 172, viewport 400
  // and 4 columns, this gives {0, 11}.
  std::pair<int, int> ShownRange() const {
    const int count = Count();
    if (count == 0 || !isVisible()) return {-1, -1};
    const QSize cell = Cell();
    const int columns = Columns();
    const qint64 top = verticalScrollBar()->value();
    const qint64 first = top / cell.height() * columns;
    const qint64 last = (top + viewport()->height() - 1) / cell.height() * columns + columns - 1;
    return {int(std::min<qint64>(first, count - 1)), int(std::min<qint64>(last, count - 1))};
  }

  int SelectedRow() const {
    QItemSelectionModel* model = s_.listViews[size_t(s_.currentList)]->selectionModel();
    if (!model) return -1;
    const QModelIndexList rows = model->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
  }

  // Scrolls the least distance that brings the whole cell into view. An invalid row, such as -1
  // for no selection, gets an empty rect and nothing happens.
  void ScrollToRow(int row) {
    const QRect r = CellRect(row);
    if (r.isEmpty()) return;
    QScrollBar* bar = verticalScrollBar();
    if (r.top() < 0)
      bar->setValue(bar->value() + r.top());
    else if (r.bottom() >= viewport()->height())
      bar->setValue(bar->value() + r.bottom() - viewport()->height() + 1);
  }

  // The find under `anchor`, or else the first one shown, keeps its vertical offset within its
  // cell, clamped to the new cell height, after the size changes. That keeps it under the pointer
  // while zooming.
  void StepSide(int step, QPoint anchor) {
    const int code = std::clamp(tab_.sideCode + step, 0, int(std::size(kGallerySides)) - 1);
    if (code == tab_.sideCode) return;
    int row = RowAt(anchor);
    if (row < 0) row = ShownRange().first;
    const int inCell = row < 0 ? 0 : anchor.y() - CellRect(row).top();
    tab_.sideCode = code;
    Relayout();
    if (row < 0) return;
    // The grid row of that find comes back under the pointer.
    const qint64 top = qint64(row / Columns()) * Cell().height();
    const int within = std::clamp(inCell, 0, Cell().height() - 1);
    verticalScrollBar()->setValue(int(std::clamp<qint64>(top - anchor.y() + within, 0, INT_MAX)));
  }

  // The thumbnails in view that are not cached.
  int Missing() const {
    const auto [first, last] = ShownRange();
    const ResultList& list = s_.lists[s_.currentList];
    int missing = 0;
    // Builds the same keys paintEvent does, so it counts exactly the thumbnails a paint would
    // request.
    for (int row = first; row >= 0 && row <= last; ++row) {
      const size_t at = Model()->ListRow(row);
      if (at >= list.rows.size()) continue;
      const std::optional<size_t> index = RowIndexOfName(list.rows[at].name());
      if (!index || *index >= list.size()) continue;
      missing += !tab_.cache.Has(ThumbKey(tab_.generation, s_.currentList, tab_.sideCode, *index));
    }
    return missing;
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QAbstractScrollArea::resizeEvent(event);
    Relayout();
  }
  // Repaints whole because paintEvent places cells from the scroll bar value and not from a
  // scrolled picture.
  void scrollContentsBy(int, int) override { viewport()->update(); }

  // Each paint collects the uncached thumbnails in view and passes them to Want, even when there
  // are none, so the worker's queue only ever holds what was visible last.
  void paintEvent(QPaintEvent*) override {
    QPainter p(viewport());
    const auto [first, last] = ShownRange();
    std::vector<ThumbJob> jobs;
    const ResultList& list = s_.lists[s_.currentList];
    const int selected = SelectedRow();
    const int side = tab_.side();
    const QFontMetrics metrics = fontMetrics();
    for (int row = first; row >= 0 && row <= last; ++row) {
      const QRect cell = CellRect(row);
      const size_t at = Model()->ListRow(row);
      if (at >= list.rows.size()) continue;
      const ResultRow& r = list.rows[at];
      if (row == selected) p.fillRect(cell.adjusted(1, 1, -1, -1), palette().highlight());
      const QRect box(cell.left() + kGap, cell.top() + kGap, side, side);
      const std::optional<size_t> index = RowIndexOfName(r.name());
      // Rows whose name gives no index inside the list get no thumbnail and no job, only their
      // text.
      if (index && *index < list.size()) {
        const uint64_t key = ThumbKey(tab_.generation, s_.currentList, tab_.sideCode, *index);
        if (std::shared_ptr<const Image> image = tab_.cache.Find(key)) {
          DrawThumbnail(p, box, *image);
        } else {
          p.setPen(palette().color(QPalette::Mid));
          p.drawRect(box.adjusted(0, 0, -1, -1));
          jobs.push_back({key, list.sources[*index], list.offsets[*index], SizeCellValue(r.size()),
                          side, s_.settings.lenient});
        }
      }
      p.setPen(palette().color(row == selected ? QPalette::HighlightedText : QPalette::Text));
      const int textTop = box.bottom() + 1;
      const int width = cell.width() - 4;
      const QString name = QString::fromUtf8(r.name().data(), qsizetype(r.name().size()));
      const QString size =
          QString::fromUtf8(r.resolution().data(), qsizetype(r.resolution().size()));
      p.drawText(QRect(cell.left() + 2, textTop, width, metrics.height()), Qt::AlignCenter,
                 metrics.elidedText(name, Qt::ElideMiddle, width));
      p.drawText(QRect(cell.left() + 2, textTop + metrics.height(), width, metrics.height()),
                 Qt::AlignCenter, metrics.elidedText(size, Qt::ElideRight, width));
    }
    tab_.worker->Want(std::move(jobs));
  }

  // A right press selects and opens the find at once, ahead of contextMenuEvent. A left press is
  // only recorded, for a click or a drag.
  void mousePressEvent(QMouseEvent* event) override {
    pressRow_ = RowAt(event->position().toPoint());
    pressAt_ = event->position().toPoint();
    if (pressRow_ >= 0 && event->button() == Qt::RightButton) Open(pressRow_);
  }
  // A drag starts once the pointer moves startDragDistance with the left button held. Clearing
  // pressRow_ keeps the release from also opening the find.
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!(event->buttons() & Qt::LeftButton) || pressRow_ < 0) return;
    if ((event->position().toPoint() - pressAt_).manhattanLength() <
        QApplication::startDragDistance())
      return;
    const size_t at = Model()->ListRow(pressRow_);
    pressRow_ = -1;
    StartFindDrag(s_, this, at, event->modifiers().testFlag(Qt::ShiftModifier));
  }
  // A left click opens a find only when it is released over the same find it was pressed on.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && pressRow_ >= 0 &&
        RowAt(event->position().toPoint()) == pressRow_)
      Open(pressRow_);
    pressRow_ = -1;
  }
  // Opens the find unless it is already the selected one, then switches to the image page.
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    const int row = RowAt(event->position().toPoint());
    if (row < 0 || !ListsEnabled()) return;
    if (Model()->ListRow(row) != SelectedListRow()) Open(row);
    s_.viewTabs->setCurrentWidget(s_.imagePage);
  }
  void contextMenuEvent(QContextMenuEvent* event) override {
    const int row = RowAt(event->pos());
    if (row < 0 || !ListsEnabled()) return;
    if (row != SelectedRow()) Open(row);
    ShowFindMenu(s_, event->globalPos());
  }
  // Ctrl+wheel collects angle delta in 120-unit notches and changes the size once per notch,
  // keeping the remainder. Two events of 60 make one step.
  void wheelEvent(QWheelEvent* event) override {
    if (event->modifiers().testFlag(Qt::ControlModifier)) {
      wheelSteps_ += event->angleDelta().y();
      while (wheelSteps_ >= 120 || wheelSteps_ <= -120) {
        const int step = wheelSteps_ > 0 ? 1 : -1;
        wheelSteps_ -= step * 120;
        StepSide(step, event->position().toPoint());
      }
      event->accept();
      return;
    }
    QAbstractScrollArea::wheelEvent(event);
  }

 private:
  // The gallery follows the list view's enabled state and opens nothing while the lists are
  // disabled.
  bool ListsEnabled() const { return s_.listViews[size_t(s_.currentList)]->isEnabled(); }
  // SIZE_MAX stands for no selection, so it never equals a list row.
  size_t SelectedListRow() const {
    const int row = SelectedRow();
    return row < 0 ? SIZE_MAX : Model()->ListRow(row);
  }
  // Selects the row in the list itself and then runs the list's click handler, so it acts exactly
  // as a click in the list does.
  void Open(int row) {
    if (!ListsEnabled()) return;
    SelectListRow(s_, int(Model()->ListRow(row)));
    OnListClicked(s_, s_.currentList);
  }
  // An empty image, from a failed render, is drawn as a labelled box. Small images grow by a whole
  // factor: 40 by 20 in a 128 box has scale 3.2, drawn at 3, which gives 120 by 60 centred. Large
  // ones shrink exactly: 256 by 128 becomes 128 by 64.
  void DrawThumbnail(QPainter& p, const QRect& box, const Image& image) {
    if (image.pixels.empty()) {
      p.setPen(palette().color(QPalette::Mid));
      p.drawRect(box.adjusted(0, 0, -1, -1));
      p.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, QStringLiteral("No picture"));
      return;
    }
    // Small finds are enlarged by whole pixels, as the image view does.
    const int w = int(image.width), h = int(image.height);
    const double scale = std::min(double(box.width()) / w, double(box.height()) / h);
    const double shown = scale >= 1 ? std::floor(scale) : scale;
    const QSize size(std::max(1, int(w * shown)), std::max(1, int(h * shown)));
    const QRect target(box.left() + (box.width() - size.width()) / 2,
                       box.top() + (box.height() - size.height()) / 2, size.width(), size.height());
    // The QImage uses image.pixels in place as 32-bit rows of w*4 bytes, so the Image must stay
    // alive until drawImage returns. Scaling is nearest-neighbour.
    const QImage wrapped(reinterpret_cast<const uchar*>(image.pixels.data()), w, h, w * 4,
                         QImage::Format_RGB32);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(target, wrapped);
  }

  MainState& s_;
  GalleryTab& tab_;
  int pressRow_ = -1;
  QPoint pressAt_;
  int wheelSteps_ = 0;
};

GalleryTab& Tab(const DisplayState& s) {
  return *s.gallery;
}

// The lists changed: a clear (fewer rows than seen) drops every thumbnail,
// since row numbers start again.
void OnListsChanged(MainState& s) {
  // Known going down, for example 50 to 0, starts a new generation. Either way, Relayout picks up
  // the new row count.
  GalleryTab& t = Tab(s);
  for (size_t i = 0; i < 2; ++i) {
    const size_t known = s.listModels[i]->Known();
    if (known < t.known[i]) t.NewGeneration();
    t.known[i] = known;
  }
  t.grid->Relayout();
}

}  // namespace

// Must run after the list models, list views and both tab widgets exist, since it connects to
// them. The worker's callback queues work on `receiver`, which was created on this thread. That
// work always Claims the key, even for a stale generation, so sent_ is emptied. The QPointer stops
// an update after the viewport is gone.
void InstallGallery(MainState& s) {
  s.gallery = std::make_shared<GalleryTab>();
  GalleryTab& t = *s.gallery;
  t.receiver = std::make_unique<QObject>();
  QObject* receiver = t.receiver.get();
  GalleryTab* tab = &t;
  t.worker = std::make_unique<ThumbWorker>(
      [receiver, tab](uint64_t key, std::shared_ptr<const Image> image) {
        QMetaObject::invokeMethod(
            receiver,
            [tab, key, image = std::move(image)]() mutable {
              tab->worker->Claimed(key);
              if (GenerationOfKey(key) != tab->generation) return;
              tab->cache.Put(key, std::move(image));
              ++tab->rendered;
              if (tab->gridViewport) tab->gridViewport->update();
            },
            Qt::QueuedConnection);
      });
  t.page = new QWidget;
  t.page->setObjectName(QStringLiteral("galleryPage"));
  auto* layout = new QVBoxLayout(t.page);
  layout->setContentsMargins(2, 2, 2, 2);
  t.grid = new GalleryGrid(s, t, t.page);
  t.gridViewport = t.grid->viewport();
  layout->addWidget(t.grid);
  s.viewTabs->addTab(t.page, QStringLiteral("Gallery"));

  // A reset or an insertion in either list lays the grid out again. A selection change repaints
  // the grid and scrolls the selected find into view only while the gallery is visible.
  for (size_t i = 0; i < 2; ++i) {
    ResultListModel* model = s.listModels[i];
    QObject::connect(model, &QAbstractItemModel::modelReset, t.grid, [&s] { OnListsChanged(s); });
    QObject::connect(model, &QAbstractItemModel::rowsInserted, t.grid, [&s] { OnListsChanged(s); });
    QObject::connect(s.listViews[i]->selectionModel(), &QItemSelectionModel::selectionChanged,
                     t.grid, [&s] {
                       GalleryGrid* grid = Tab(s).grid;
                       grid->viewport()->update();
                       if (grid->isVisible()) grid->ScrollToRow(grid->SelectedRow());
                     });
  }
  // Switching the list tab counts as a list change, so the grid is laid out for the other list's
  // row count.
  QObject::connect(s.listTabs, &QTabWidget::currentChanged, t.grid, [&s] { OnListsChanged(s); });
  QObject::connect(s.viewTabs, &QTabWidget::currentChanged, t.grid, [&s] {
    GalleryGrid* grid = Tab(s).grid;
    if (!grid->isVisible()) return;
    grid->Relayout();
    grid->ScrollToRow(grid->SelectedRow());
  });
  // An export or edit may have written into a container: draw again.
  s.onIdle.push_back([](MainState& st) {
    Tab(st).NewGeneration();
    Tab(st).grid->viewport()->update();
  });
}

// idle holds only when the worker has nothing queued or in hand and every thumbnail in view is
// cached.
GalleryFacts GalleryNow(const DisplayState& s) {
  const GalleryTab& t = Tab(s);
  GalleryFacts f;
  std::tie(f.firstShown, f.lastShown) = t.grid->ShownRange();
  f.rendered = t.rendered;
  f.cached = t.cache.size();
  f.cacheBytes = t.cache.bytes();
  f.cacheBudget = t.cache.budget();
  f.side = t.side();
  f.idle = t.worker->Idle() && t.grid->Missing() == 0;
  return f;
}

QWidget* GalleryPage(const DisplayState& s) {
  return Tab(s).page;
}

QAbstractScrollArea* GalleryView(const DisplayState& s) {
  return Tab(s).grid;
}

// viewRow counts in the current list's view order, as the grid's own rows do.
QRect GalleryCellRect(const DisplayState& s, int viewRow) {
  return Tab(s).grid->CellRect(viewRow);
}

int GalleryRowAt(const DisplayState& s, QPoint p) {
  return Tab(s).grid->RowAt(p);
}

void SetGalleryCacheBudget(DisplayState& s, size_t bytes) {
  Tab(s).cache.SetBudget(bytes);
}

// Zooms the same way Ctrl+wheel does, keeping the find under `anchor` in place.
void StepGallerySide(DisplayState& s, int step, QPoint anchor) {
  Tab(s).grid->StepSide(step, anchor);
}

}  // namespace zp::app
