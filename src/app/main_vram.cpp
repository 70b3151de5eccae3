// The "VRAM" tab: the picture of video memory that the current list's finds
// of one source file leave, at 1x, 2x or 4x, raw or decoded, with every
// find's rectangles outlined and overlaps marked. The picture is built on a
// worker thread from a copy of the list and handed back to the window's
// thread, which alone touches the widgets.
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrent>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <unordered_set>

#include "app/dialogs.h"
#include "app/main_lists.h"
#include "app/main_menu.h"
#include "app/main_scan.h"
#include "app/main_state.h"
#include "app/main_vram.h"
#include "app/strings.h"
#include "app/widgets.h"
#include "core/file_io.h"
#include "view/vram.h"

namespace zp::app {

namespace {

constexpr int kZoomFactors[kVramZoomEntries] = {1, 2, 4};
// The tab checks its list this often while it is on view.
constexpr int kPollMs = 300;

// What a worker hands back.
struct VramBuild {
  uint64_t key = 0;
  ListId list = ListId::kGood;
  Status status;
  VramPicture picture;
  QImage raw;
  QImage decoded;
  // Words covered by the rectangles of two or more finds, half-transparent
  // red, one pixel per word.
  QImage overlapMarks;
  size_t clipped = 0;
  size_t overlapping = 0;  // finds that share words with another
  qint64 milliseconds = 0;
};

QImage ToQImage(const Image& image) {
  QImage out(int(image.width), int(image.height), QImage::Format_RGB32);
  for (uint32_t y = 0; y < image.height; ++y)
    std::memcpy(out.scanLine(int(y)), &image.pixels[size_t(y) * image.width],
                size_t(image.width) * 4);
  return out;
}

std::shared_ptr<VramBuild> Build(std::vector<VramFind> finds, uint64_t key, ListId list,
                                 bool lenient, std::shared_ptr<std::atomic<bool>> cancel) {
  QElapsedTimer timer;
  timer.start();
  auto out = std::make_shared<VramBuild>();
  out->key = key;
  out->list = list;
  WorkProgress progress(cancel.get());
  VramBuildOptions options;
  options.progress = &progress;
  options.lenient = lenient;
  Result<VramPicture> picture = BuildVramPicture(finds, options);
  if (!picture) {
    out->status = picture.status();
    return out;
  }
  out->picture = std::move(*picture);
  const VramPicture& p = out->picture;
  out->raw = ToQImage(RenderVramRaw(p));
  out->decoded = ToQImage(RenderVramDecoded(p));

  // Count, per word, the distinct finds whose rectangles cover it.
  std::vector<uint8_t> cover(vram::kWords, 0);
  std::vector<uint32_t> last(vram::kWords, 0);
  std::vector<bool> overlaps(p.placements.size(), false);
  std::vector<uint32_t> firstOwner(vram::kWords, 0);
  for (size_t i = 0; i < p.placements.size(); ++i) {
    const VramPlacement& pl = p.placements[i];
    if (pl.clipped()) ++out->clipped;
    for (const VramRect* r : {&pl.imageShown, &pl.clutShown})
      for (uint32_t y = r->y; y < r->y + r->height; ++y)
        for (uint32_t x = r->x; x < r->x + r->width; ++x) {
          const size_t w = size_t(y) * vram::kWidth + x;
          if (last[w] == i + 1) continue;
          last[w] = uint32_t(i + 1);
          if (cover[w] == 0) {
            firstOwner[w] = uint32_t(i + 1);
          } else {
            overlaps[i] = true;
            overlaps[firstOwner[w] - 1] = true;
          }
          if (cover[w] < 2) ++cover[w];
        }
  }
  out->overlapping = size_t(std::count(overlaps.begin(), overlaps.end(), true));
  out->overlapMarks = QImage(int(vram::kWidth), int(vram::kHeight), QImage::Format_ARGB32);
  out->overlapMarks.fill(Qt::transparent);
  for (uint32_t y = 0; y < vram::kHeight; ++y) {
    auto* line = reinterpret_cast<QRgb*>(out->overlapMarks.scanLine(int(y)));
    for (uint32_t x = 0; x < vram::kWidth; ++x)
      if (cover[size_t(y) * vram::kWidth + x] >= 2) line[x] = qRgba(255, 0, 0, 110);
  }
  out->milliseconds = timer.elapsed();
  return out;
}

// Image outlines by bit depth; CLUT outlines in one colour.
QColor DepthColour(uint8_t kind) {
  switch (VramDepth(kind)) {
    case 4:
      return QColor(0, 230, 0);
    case 8:
      return QColor(255, 220, 0);
    case 16:
      return QColor(0, 200, 255);
    case 24:
      return QColor(255, 0, 255);
    default:
      return QColor(255, 255, 255);
  }
}
const QColor kClutOutline(255, 128, 0);

class VramView;

}  // namespace

struct VramTab {
  QWidget* page = nullptr;
  QComboBox* sourceSelector = nullptr;
  QComboBox* zoomSelector = nullptr;
  QCheckBox* decodedCheck = nullptr;
  QLabel* summary = nullptr;
  QScrollArea* area = nullptr;
  VramView* view = nullptr;
  QLabel* readout = nullptr;
  QTimer* poll = nullptr;

  std::shared_ptr<const VramBuild> shown;
  // The running build, if any.
  QFutureWatcher<std::shared_ptr<VramBuild>>* watcher = nullptr;
  std::shared_ptr<std::atomic<bool>> cancel;
  uint64_t buildingKey = 0;
  uint64_t failedKey = 0;  // a build of this key failed; not retried
  // The open find the view last framed.
  std::string framedSource;
  uint64_t framedOffset = 0;
};

namespace {

VramTab& Tab(const DisplayState& s) {
  return *s.vram;
}

int Zoom(const DisplayState& s) {
  return kZoomFactors[std::clamp(Tab(s).zoomSelector->currentIndex(), 0, kVramZoomEntries - 1)];
}
// Pixels per word across: four more in the decoded picture.
int WordWidth(const DisplayState& s) {
  return Zoom(s) * (Tab(s).decodedCheck->isChecked() ? int(vram::kDecodedScale) : 1);
}

class VramView : public QWidget {
 public:
  VramView(MainState& s, QWidget* parent) : QWidget(parent), s_(s) {
    setMouseTracking(true);
    setObjectName(QStringLiteral("vramView"));
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    const VramBuild* b = Tab(s_).shown.get();
    if (!b) return;
    QPainter p(this);
    const int zx = WordWidth(s_), zy = Zoom(s_);
    const QImage& picture = Tab(s_).decodedCheck->isChecked() ? b->decoded : b->raw;
    p.drawImage(QRect(0, 0, int(vram::kWidth) * zx, int(vram::kHeight) * zy), picture);
    p.drawImage(QRect(0, 0, int(vram::kWidth) * zx, int(vram::kHeight) * zy), b->overlapMarks);
    const QRect exposed = event->rect();
    auto outline = [&](const VramRect& r, const QColor& c) {
      if (r.empty()) return;
      const QRect box(int(r.x) * zx, int(r.y) * zy, int(r.width) * zx, int(r.height) * zy);
      if (!box.intersects(exposed)) return;
      p.setPen(c);
      p.drawRect(box.adjusted(0, 0, -1, -1));
    };
    const VramPlacement* open = nullptr;
    for (const VramPlacement& pl : b->picture.placements) {
      outline(pl.clutShown, kClutOutline);
      outline(pl.imageShown, DepthColour(pl.kind));
      if (pl.offset == s_.entryOffset && pl.source == s_.entrySource) open = &pl;
    }
    // The find that is open, in a wider frame.
    if (open && !open->imageShown.empty()) {
      const VramRect& r = open->imageShown;
      p.setPen(QPen(Qt::white, 2));
      p.drawRect(QRect(int(r.x) * zx - 1, int(r.y) * zy - 1, int(r.width) * zx + 2,
                       int(r.height) * zy + 2));
    }
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    const std::optional<QPoint> w = WordAt(event->position().toPoint());
    if (w) Tab(s_).readout->setText(VramHoverText(s_, uint32_t(w->x()), uint32_t(w->y())));
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    const std::optional<QPoint> w = WordAt(event->position().toPoint());
    if (w) OpenVramFindAt(s_, uint32_t(w->x()), uint32_t(w->y()));
  }

 private:
  std::optional<QPoint> WordAt(QPoint p) const {
    if (p.x() < 0 || p.y() < 0) return std::nullopt;
    const int x = p.x() / WordWidth(s_), y = p.y() / Zoom(s_);
    if (x >= int(vram::kWidth) || y >= int(vram::kHeight)) return std::nullopt;
    return QPoint(x, y);
  }
  MainState& s_;
};

void SizeView(const DisplayState& s) {
  Tab(s).view->resize(int(vram::kWidth) * WordWidth(s), int(vram::kHeight) * Zoom(s));
  Tab(s).view->update();
}

// Scrolls the view to the finds' shown rectangles (all of them when they
// fit the view, else their middle), so a list whose textures sit far from
// the origin is not a black view.
void ScrollToFinds(const DisplayState& s) {
  VramTab& t = Tab(s);
  if (!t.shown) return;
  QRect finds;
  for (const VramPlacement& p : t.shown->picture.placements) {
    for (const VramRect& r : {p.imageShown, p.clutShown}) {
      if (!r.empty()) finds |= QRect(int(r.x), int(r.y), int(r.width), int(r.height));
    }
  }
  if (finds.isEmpty()) return;
  const int across = WordWidth(s);
  const int down = Zoom(s);
  const QPoint middle(finds.center().x() * across, finds.center().y() * down);
  t.area->ensureVisible(middle.x(), middle.y(), finds.width() * across / 2 + 8,
                        finds.height() * down / 2 + 8);
}

bool TabOnView(const MainState& s) {
  return s.viewTabs->currentWidget() == Tab(s).page && s.window->isVisible();
}

// The source files of the current list, in the order of their first find.
QStringList ListSources(const ListsState& s) {
  QStringList out;
  std::unordered_set<std::string> seen;
  for (const std::string& source : s.lists[s.currentList].sources)
    if (seen.insert(source).second) out.push_back(QString::fromStdString(source));
  return out;
}

void UpdateSourceSelector(MainState& s) {
  QComboBox* box = Tab(s).sourceSelector;
  const QStringList sources = ListSources(s);
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items.push_back(box->itemData(i).toString());
  if (items == sources) return;
  const QString keep = box->currentData().toString();
  const QSignalBlocker block(box);
  box->clear();
  for (const QString& source : sources) {
    const int slash = source.lastIndexOf(QLatin1Char('/'));
    box->addItem(source.mid(slash + 1), source);
  }
  int index = box->findData(keep);
  if (index < 0) index = box->findData(QString::fromStdString(s.entrySource));
  box->setCurrentIndex(index < 0 ? 0 : index);
}

// The finds of the chosen source in list order, and a key that changes
// whenever they or their order do, or the header rule they are read by.
std::vector<VramFind> FindsOnView(const MainState& s, uint64_t& key) {
  const ResultList& list = s.lists[s.currentList];
  const std::string source = Tab(s).sourceSelector->currentData().toString().toStdString();
  std::vector<VramFind> finds;
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  auto mix = [&h](std::string_view bytes) {
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  };
  mix(s.currentList == ListId::kGood ? "G" : "B");
  mix(source);
  mix(s.settings.lenient ? "L" : "S");
  // A write into the container (Replace, a colour or field edit) changes
  // its time stamp: the picture is then built again.
  std::error_code error;
  const auto stamp = std::filesystem::last_write_time(source, error).time_since_epoch().count();
  mix(std::to_string(error ? 0 : stamp));
  for (const ResultRow& row : list.rows) {
    const std::optional<size_t> index = RowIndexOfName(row.name());
    if (!index || *index >= list.size() || list.sources[*index] != source) continue;
    if (!s.filter.Passes(list, row)) continue;
    mix(row.name());
    mix(row.size());
    finds.push_back({std::string(row.name()), source, list.offsets[*index],
                     SizeCellValue(row.size()), std::string(list.DiscFile(row))});
  }
  key = h;
  return finds;
}

void ShowBuild(DisplayState& s, std::shared_ptr<const VramBuild> b) {
  VramTab& t = Tab(s);
  t.shown = std::move(b);
  const VramBuild& r = *t.shown;
  t.summary->setText(QStringLiteral("%1 finds, %2 clipped, %3 overlapping")
                         .arg(r.picture.placements.size())
                         .arg(r.clipped)
                         .arg(r.overlapping));
  t.summary->setToolTip(t.summary->text());  // in full, however narrow the tab
  SizeView(s);
  ScrollToFinds(s);
}

void OnBuildFinished(MainState& s, QFutureWatcher<std::shared_ptr<VramBuild>>* watcher) {
  VramTab& t = Tab(s);
  std::shared_ptr<VramBuild> b = watcher->result();
  watcher->deleteLater();
  if (t.watcher == watcher) t.watcher = nullptr;
  if (!b || b->status.declined()) {
    RefreshVramTab(s);  // cancelled for a newer list
    return;
  }
  if (!b->status.ok()) {
    t.failedKey = b->key;
    t.summary->setText(QString::fromStdString(b->status.message()));
    t.summary->setToolTip(t.summary->text());  // in full, however narrow the tab
    return;
  }
  ShowBuild(s, std::move(b));
  RefreshVramTab(s);
}

}  // namespace

void RefreshVramTab(MainState& s) {
  if (!s.vram || s.closing || !TabOnView(s)) return;
  VramTab& t = Tab(s);
  if (t.framedSource != s.entrySource || t.framedOffset != s.entryOffset) {
    t.framedSource = s.entrySource;
    t.framedOffset = s.entryOffset;
    t.view->update();
  }
  // The list is still growing, or an export or edit may be writing.
  if (ScanRunning(s) || s.busy) return;
  UpdateSourceSelector(s);
  uint64_t key = 0;
  std::vector<VramFind> finds = FindsOnView(s, key);
  if (t.watcher) {
    if (t.buildingKey != key) t.cancel->store(true);
    return;  // its end refreshes again
  }
  if ((t.shown && t.shown->key == key) || t.failedKey == key) return;
  // A very big container is read only after the user's yes, asked here on
  // the window's thread; a no stands until the list or the source changes.
  if (!finds.empty()) {
    const std::string& source = finds.front().source;
    Result<uint64_t> size = RegularFileSize(source);
    if (size && !BigFileAccepted(AskBigFile(s.dialogs, s.window), source, *size)) {
      t.failedKey = key;
      t.summary->clear();
      return;
    }
  }
  t.summary->setText(QStringLiteral("Building..."));
  t.buildingKey = key;
  t.cancel = std::make_shared<std::atomic<bool>>(false);
  t.watcher = new QFutureWatcher<std::shared_ptr<VramBuild>>(s.window);
  auto* watcher = t.watcher;
  QObject::connect(watcher, &QFutureWatcher<std::shared_ptr<VramBuild>>::finished, s.window,
                   [&s, watcher] { OnBuildFinished(s, watcher); });
  watcher->setFuture(
      QtConcurrent::run(Build, std::move(finds), key, s.currentList, s.settings.lenient, t.cancel));
}

bool VramBuilding(const DisplayState& s) {
  return s.vram && Tab(s).watcher != nullptr;
}

void StopVramBuild(DisplayState& s) {
  if (!s.vram) return;
  VramTab& t = Tab(s);
  if (t.poll) t.poll->stop();
  if (!t.watcher) return;
  t.cancel->store(true);
  t.watcher->waitForFinished();
  t.watcher->disconnect();
  t.watcher = nullptr;
}

QString VramHoverText(const DisplayState& s, uint32_t x, uint32_t y) {
  QString text = QStringLiteral("%1, %2").arg(x).arg(y);
  const VramBuild* b = s.vram ? Tab(s).shown.get() : nullptr;
  if (!b) return text;
  QStringList names;
  for (size_t i : VramFindsAt(b->picture, x, y)) {
    const VramPlacement& pl = b->picture.placements[i];
    QString name = QString::fromStdString(pl.name);
    if (!pl.discFile.empty()) name += QStringLiteral(" ") + QString::fromStdString(pl.discFile);
    if (!pl.imageShown.Contains(x, y)) name += QStringLiteral(" (CLUT)");
    names.push_back(name);
  }
  if (!names.isEmpty()) text += QStringLiteral(": ") + names.join(QStringLiteral(", "));
  return text;
}

bool OpenVramFindAt(MainState& s, uint32_t x, uint32_t y) {
  const VramBuild* b = s.vram ? Tab(s).shown.get() : nullptr;
  if (!b || s.busy || ScanRunning(s) || b->list != s.currentList) return false;
  const std::vector<size_t> under = VramFindsAt(b->picture, x, y);
  if (under.empty()) return false;
  const std::string& name = b->picture.placements[under.back()].name;
  const ResultList& list = s.lists[s.currentList];
  for (size_t row = 0; row < list.rows.size(); ++row) {
    if (list.rows[row].name() != name) continue;
    SelectListRow(s, int(row));
    OnListClicked(s, s.currentList);
    Tab(s).view->update();
    return true;
  }
  return false;
}

const VramPicture* VramPictureOnView(const DisplayState& s) {
  return s.vram && Tab(s).shown ? &Tab(s).shown->picture : nullptr;
}

const QImage* VramRawOnView(const DisplayState& s) {
  return s.vram && Tab(s).shown ? &Tab(s).shown->raw : nullptr;
}

void InstallVramTab(MainState& s) {
  s.vram = std::make_shared<VramTab>();
  VramTab& t = *s.vram;
  t.page = new QWidget;
  auto* layout = new QVBoxLayout(t.page);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);

  auto* bar = new QHBoxLayout;
  bar->addWidget(new QLabel(Str(kStrSource), t.page));
  t.sourceSelector = new QComboBox(t.page);
  t.sourceSelector->setObjectName(QStringLiteral("vramSource"));
  t.sourceSelector->setMinimumWidth(160);
  // Long file names, messages and hover texts never widen the window.
  t.sourceSelector->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  bar->addWidget(t.sourceSelector, 1);
  bar->addWidget(new QLabel(Str(kStrZoom), t.page));
  t.zoomSelector = new QComboBox(t.page);
  t.zoomSelector->setObjectName(QStringLiteral("vramZoom"));
  for (int i = 0; i < kVramZoomEntries; ++i) t.zoomSelector->addItem(Str(kStrVramZoom1 + i));
  bar->addWidget(t.zoomSelector);
  t.decodedCheck = new QCheckBox(Str(kStrDecoded), t.page);
  bar->addWidget(t.decodedCheck);
  t.summary = new QLabel(t.page);
  t.summary->setObjectName(QStringLiteral("vramSummary"));
  t.summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  layout->addLayout(bar);
  // A line of its own, so the counts are whole at any width of the tab.
  layout->addWidget(t.summary);

  t.area = new QScrollArea(t.page);
  t.area->setFrameShape(QFrame::Panel);
  t.area->setFrameShadow(QFrame::Sunken);
  t.area->setWidgetResizable(false);
  t.area->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  t.area->setBackgroundRole(QPalette::Dark);
  t.view = new VramView(s, t.area);
  t.area->setWidget(t.view);
  layout->addWidget(t.area, 1);

  t.readout = new QLabel(t.page);
  t.readout->setObjectName(QStringLiteral("vramReadout"));
  t.readout->setFrameShape(QFrame::Panel);
  t.readout->setFrameShadow(QFrame::Sunken);
  t.readout->setFixedHeight(24);
  t.readout->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  layout->addWidget(t.readout);
  SizeView(s);

  s.viewTabs->insertTab(s.viewTabs->indexOf(s.clutPage) + 1, t.page, Str(kStrVram));

  QObject::connect(t.zoomSelector, &QComboBox::activated, s.window, [&s](int) { SizeView(s); });
  QObject::connect(t.decodedCheck, &QCheckBox::toggled, s.window, [&s](bool) { SizeView(s); });
  QObject::connect(t.sourceSelector, &QComboBox::activated, s.window,
                   [&s](int) { RefreshVramTab(s); });
  QObject::connect(s.viewTabs, &QTabWidget::currentChanged, s.window,
                   [&s](int) { RefreshVramTab(s); });
  t.poll = new QTimer(s.window);
  t.poll->setInterval(kPollMs);
  QObject::connect(t.poll, &QTimer::timeout, s.window, [&s] { RefreshVramTab(s); });
  t.poll->start();
  s.onClose.push_back([](MainState& st) { StopVramBuild(st); });
}

}  // namespace zp::app
