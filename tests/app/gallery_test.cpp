// The "Gallery" tab, the filter above the lists and the finds' menu, driven
// through the real window: only the thumbnails in view are drawn and the
// cache keeps to its budget; a click on a thumbnail opens its find and the
// list's selection shows in the gallery; Ctrl+wheel steps the size; the
// filter narrows the lists, the gallery, the counter, "Save All Images" and
// the VRAM tab; the menu copies and exports the find; a drag carries its PNG
// or TIM.
#include <QAbstractScrollArea>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QWheelEvent>

#include "app/gallery.h"
#include "app/image_wheel_zoom.h"
#include "app/main_context_menu.h"
#include "app/main_menu.h"
#include "app/main_recent.h"
#include "app/main_vram.h"
#include "app/recent_list.h"
#include "app/settings.h"
#include "app/thumbnails.h"
#include "app/widgets.h"
#include "app_test_main.h"
#include "view/vram.h"
#include "window_harness.h"

using namespace zp;
using namespace zp::test;

namespace {

// Finds in turn of 4-bit (CLUT of 16), 8-bit (CLUT of 256) and 16-bit, all
// 16 x 16 pixels: find k (from 0) is of kind k % 3.
constexpr int kGalleryFinds = 45;

TimSpec GalleryFind(int k) {
  switch (k % 3) {
    case 0:
      return {.mode = 8,
              .clutColours = 16,
              .clutCount = 1,
              .width = 4,
              .height = 16,
              .seed = uint32_t(k + 1)};
    case 1:
      return {.mode = 9,
              .clutColours = 256,
              .clutCount = 1,
              .width = 8,
              .height = 16,
              .seed = uint32_t(k + 1)};
    default:
      return {.mode = 2, .width = 16, .height = 16, .seed = uint32_t(k + 1)};
  }
}

std::string WriteGalleryFinds(Window& w, const std::string& name, int count = kGalleryFinds) {
  TimContainer c;
  for (int k = 0; k < count; ++k) c.Add(GalleryFind(k));
  return c.Write(w.Path(name));
}

bool ShowGallery(Window& w) {
  w.s->viewTabs->setCurrentWidget(app::GalleryPage(*w.s));
  return QTest::qWaitFor([&w] { return app::GalleryNow(*w.s).idle; }, 60000);
}

bool GalleryIdle(Window& w) {
  return QTest::qWaitFor([&w] { return app::GalleryNow(*w.s).idle; }, 60000);
}

QScrollBar* GalleryBar(Window& w) {
  return app::GalleryView(*w.s)->verticalScrollBar();
}

void WheelOnGallery(Window& w, QPoint at, int delta, Qt::KeyboardModifiers keys) {
  QWidget* port = app::GalleryView(*w.s)->viewport();
  QWheelEvent wheel(at, port->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, keys,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(port, &wheel);
}

// Whether the cell of `row` spans the height `y` of the viewport: its grid
// row is where the pointer is.
bool SpansHeight(Window& w, int row, int y) {
  const QRect cell = app::GalleryCellRect(*w.s, row);
  return cell.top() <= y && cell.bottom() >= y;
}

QWidget* VramTabPage(MainState& s) {
  for (int i = 0; i < s.viewTabs->count(); ++i)
    if (s.viewTabs->tabText(i) == QStringLiteral("VRAM")) return s.viewTabs->widget(i);
  return nullptr;
}

QStringList FilesIn(const std::string& folder) {
  return QDir(QString::fromStdString(folder)).entryList(QDir::Files, QDir::Name);
}

}  // namespace

class GalleryTest : public QObject {
  Q_OBJECT

 private slots:
  // A thumbnail is a find's picture through its first CLUT, shrunk to fit
  // its square by whole pixels; smaller finds stay as they are.
  void ThumbnailIsTheFindThroughItsFirstClut() {
    Window w;
    TimContainer c;
    // 4-bit, 8 x 2 pixels, two CLUTs: index 1 is red in the first, blue in
    // the second; every pixel byte 0x11 (two pixels of index 1).
    c.Add({.mode = 8,
           .clutColours = 16,
           .clutCount = 2,
           .clut = {0x0000, 0x001F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0000, 0x7C00},
           .width = 2,
           .height = 2,
           .data = std::vector<uint8_t>(8, 0x11)});
    c.Add({.mode = 2, .width = 300, .height = 100, .seed = 3});
    const std::string path = c.Write(w.Path("two.bin"));
    const uint64_t firstSize = test::SpecEntrySize(
        {.mode = 8, .clutColours = 16, .clutCount = 2, .width = 2, .height = 2});
    Result<Image> small = app::RenderThumbnail(path, c.offsets[0], firstSize, 64, false);
    QVERIFY(small.ok());
    QCOMPARE(small->width, 8u);
    QCOMPARE(small->height, 2u);
    for (uint32_t px : small->pixels) QCOMPARE(px, 0xFFF80000u);  // red (31 * 8): the first CLUT

    Result<Image> big = app::RenderThumbnail(
        path, c.offsets[1], test::SpecEntrySize({.mode = 2, .width = 300, .height = 100}), 64,
        false);
    QVERIFY(big.ok());
    QCOMPARE(big->width, 64u);  // 300 x 100 into 64: the long side fits
    QCOMPARE(big->height, 21u);

    QVERIFY(!app::RenderThumbnail(path, 3, 100, 64, false).ok());  // no TIM there
  }

  // The cache drops the least recently used thumbnail first and never holds
  // more than its budget, also when the budget shrinks.
  void CacheKeepsToItsBudget() {
    const Image one{.width = 16, .height = 16, .pixels = std::vector<uint32_t>(256, 1)};
    const size_t cost = app::ThumbnailCache::CostOf(one);
    app::ThumbnailCache cache(3 * cost);
    for (uint64_t k = 1; k <= 3; ++k) cache.Put(k, std::make_shared<Image>(one));
    QVERIFY(cache.Find(1) != nullptr);  // 1 is now the most recent
    cache.Put(4, std::make_shared<Image>(one));
    QVERIFY(cache.Has(1) && !cache.Has(2) && cache.Has(3) && cache.Has(4));
    QCOMPARE(cache.bytes(), 3 * cost);
    cache.Put(5, std::make_shared<Image>(Image{}));  // a failed render counts too
    QVERIFY(cache.bytes() <= 3 * cost);
    cache.SetBudget(cost);
    QVERIFY(cache.bytes() <= cost);
    QVERIFY(cache.Has(5));
    QCOMPARE(app::kGalleryCacheBytes, size_t{128} << 20);
  }

  // Only the thumbnails in view are drawn: at first those of the top rows,
  // after a scroll to the bottom those of the last; the rows in between never.
  void DrawsOnlyTheThumbnailsInView() {
    Window w;
    QVERIFY(w.Scan({WriteGalleryFinds(w, "many.bin")}));
    QCOMPARE(w.Rows(ListId::kGood), kGalleryFinds);
    QCOMPARE(app::GalleryNow(*w.s).rendered, size_t{0});  // nothing while hidden
    QVERIFY(ShowGallery(w));
    app::GalleryFacts top = app::GalleryNow(*w.s);
    QCOMPARE(top.firstShown, 0);
    QVERIFY(top.lastShown > 0 && top.lastShown < kGalleryFinds / 2);
    QCOMPARE(top.rendered, size_t(top.lastShown + 1));
    QCOMPARE(top.cached, top.rendered);

    GalleryBar(w)->setValue(GalleryBar(w)->maximum());
    QVERIFY(GalleryIdle(w));
    const app::GalleryFacts bottom = app::GalleryNow(*w.s);
    QCOMPARE(bottom.lastShown, kGalleryFinds - 1);
    QVERIFY(bottom.firstShown > top.lastShown);
    QCOMPARE(bottom.rendered, top.rendered + size_t(bottom.lastShown - bottom.firstShown + 1));

    // A thumbnail is painted where its cell is: not the background colour.
    const QRect cell = app::GalleryCellRect(*w.s, kGalleryFinds - 1);
    const QImage shot = app::GalleryView(*w.s)->viewport()->grab().toImage();
    const QPoint inside = cell.topLeft() + QPoint(6 + 64, 6 + 64);
    QVERIFY(shot.pixelColor(inside) !=
            app::GalleryView(*w.s)->viewport()->palette().color(QPalette::Base));

    // Close All forgets every thumbnail.
    app::RunItem(*w.s, app::kItemCloseAll);
    QCOMPARE(app::GalleryNow(*w.s).cached, size_t{0});
  }

  // However far the gallery scrolls, its cache stays within the budget.
  void ScrollingKeepsTheCacheWithinItsBudget() {
    Window w;
    QVERIFY(w.Scan({WriteGalleryFinds(w, "many.bin")}));
    // Room for 24 of the 16 x 16 thumbnails: more than a screen, fewer
    // than the list.
    const size_t budget =
        24 * app::ThumbnailCache::CostOf(Image{16, 16, std::vector<uint32_t>(256)});
    app::SetGalleryCacheBudget(*w.s, budget);
    QVERIFY(ShowGallery(w));
    QScrollBar* bar = GalleryBar(w);
    for (int v = 0;; v = std::min(bar->maximum(), v + std::max(1, bar->pageStep() / 2))) {
      bar->setValue(v);
      QVERIFY(GalleryIdle(w));
      QVERIFY(app::GalleryNow(*w.s).cacheBytes <= budget);
      if (v == bar->maximum()) break;
    }
    QVERIFY(app::GalleryNow(*w.s).rendered >= size_t(kGalleryFinds));
    QVERIFY(app::GalleryNow(*w.s).cached < size_t(kGalleryFinds));
  }

  // A click on a thumbnail selects its row and opens its find; a row
  // chosen in the list is brought into the gallery's view.
  void SelectionFollowsTheListAndBack() {
    Window w;
    QVERIFY(w.Scan({WriteGalleryFinds(w, "many.bin")}));
    QVERIFY(ShowGallery(w));
    const QRect cell = app::GalleryCellRect(*w.s, 5);
    QTest::mouseClick(app::GalleryView(*w.s)->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(w.SelectedRow(ListId::kGood), 5);
    QCOMPARE(w.s->selectedIndex, size_t{5});
    QCOMPARE(w.s->entryOffset, w.s->lists.good.offsets[5]);
    QCOMPARE(w.s->viewTabs->currentWidget(), app::GalleryPage(*w.s));  // one click stays

    QTest::mouseDClick(app::GalleryView(*w.s)->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(w.s->viewTabs->currentWidget(), w.s->imagePage);
    w.s->viewTabs->setCurrentWidget(app::GalleryPage(*w.s));

    app::SelectListRow(*w.s, kGalleryFinds - 1);
    const QRect last = app::GalleryCellRect(*w.s, kGalleryFinds - 1);
    QVERIFY(app::GalleryView(*w.s)->viewport()->rect().contains(last));
  }

  // Ctrl+wheel steps the size through 64, 128 and 256 and keeps the
  // thumbnail under the pointer there; the wheel alone scrolls.
  void CtrlWheelStepsTheSize() {
    Window w;
    QVERIFY(w.Scan({WriteGalleryFinds(w, "many.bin")}));
    QVERIFY(ShowGallery(w));
    QCOMPARE(app::GalleryNow(*w.s).side, 128);
    GalleryBar(w)->setValue(GalleryBar(w)->maximum() / 2);
    const QPoint at = app::GalleryView(*w.s)->viewport()->rect().center();
    const int under = app::GalleryRowAt(*w.s, at);
    QVERIFY(under > 0);
    WheelOnGallery(w, at, 120, Qt::ControlModifier);
    QCOMPARE(app::GalleryNow(*w.s).side, 256);
    QVERIFY(SpansHeight(w, under, at.y()));
    WheelOnGallery(w, at, 120, Qt::ControlModifier);  // no larger size
    QCOMPARE(app::GalleryNow(*w.s).side, 256);
    WheelOnGallery(w, at, -240, Qt::ControlModifier);
    QCOMPARE(app::GalleryNow(*w.s).side, 64);
    QVERIFY(SpansHeight(w, under, at.y()));
    const int before = GalleryBar(w)->value();
    WheelOnGallery(w, at, -120, Qt::NoModifier);
    QCOMPARE(app::GalleryNow(*w.s).side, 64);
    QVERIFY(GalleryBar(w)->value() > before);
  }

  // Ctrl+wheel on the image view steps the zoom selector's sizes and keeps
  // the image point under the pointer; the wheel alone scrolls.
  void CtrlWheelZoomsTheImageAroundThePointer() {
    Window w;
    TimContainer c;
    c.Add({.mode = 2, .width = 200, .height = 150, .data = Pattern(200 * 150 * 2)});
    QVERIFY(w.Scan({c.Write(w.Path("big.bin"))}));
    w.Open(ListId::kGood, 0);
    MainState& s = *w.s;
    s.viewTabs->setCurrentWidget(s.imagePage);
    QCOMPARE(s.zoomCode, app::kZoomStretch);
    QWidget* port = s.scrollArea->viewport();
    auto wheel = [&](QPoint at, int delta, Qt::KeyboardModifiers keys) {
      QWheelEvent e(at, port->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, keys,
                    Qt::NoScrollPhase, false);
      QApplication::sendEvent(port, &e);
    };
    // The image point under `at`, as a fraction of the image.
    auto under = [&](QPoint at) {
      const QPoint p = s.imageControl->mapFrom(port, at);
      return QPointF(double(p.x()) / s.imageControl->width(),
                     double(p.y()) / s.imageControl->height());
    };
    const QPoint at(port->width() / 3, port->height() / 3);
    // 200 px fitted to the view: the next size above it, in tenths.
    const int stretched = s.imageControl->width() * 10 / 200;
    QVERIFY(stretched >= 10 && stretched < 35);
    const int next = (stretched / 5 + 1) * 5;
    wheel(at, 120, Qt::ControlModifier);
    QCOMPARE(s.zoomCode, next);
    QCOMPARE(s.imageControl->width(), next * 20);
    QCOMPARE(s.zoomSelector->currentText(), QStringLiteral("%1%").arg(next * 10));
    // Where the image is larger than the view both ways, the point under
    // the pointer stays.
    wheel(at, 120 * 10, Qt::ControlModifier);  // no larger than 400%
    QCOMPARE(s.zoomCode, 40);
    wheel(at, -120, Qt::ControlModifier);
    QCOMPARE(s.zoomCode, 35);
    s.scrollArea->horizontalScrollBar()->setValue(100);
    s.scrollArea->verticalScrollBar()->setValue(50);
    const QPointF before = under(at);
    wheel(at, 120, Qt::ControlModifier);
    QCOMPARE(s.zoomCode, 40);
    QVERIFY(std::abs(under(at).x() - before.x()) < 0.01);
    QVERIFY(std::abs(under(at).y() - before.y()) < 0.01);
    wheel(at, -120 * 10, Qt::ControlModifier);  // no smaller than 100%
    QCOMPARE(s.zoomCode, 10);
    QCOMPARE(s.imageControl->width(), 200);
    wheel(at, 120 * 6, Qt::ControlModifier);
    QVERIFY(s.scrollArea->verticalScrollBar()->maximum() > 0);
    s.scrollArea->verticalScrollBar()->setValue(0);
    const int top = 0;
    wheel(at, -120, Qt::NoModifier);  // scrolls, as before
    QCOMPARE(s.zoomCode, 40);
    QVERIFY(s.scrollArea->verticalScrollBar()->value() > top);
  }

  // The filter narrows both lists and the gallery, the counter says how
  // many are shown of how many, the open find stays selected while it
  // passes, and "Save All Images" and the VRAM tab see the same finds.
  void FilterNarrowsEveryView() {
    Window w;
    const std::string path = WriteGalleryFinds(w, "many.bin", 12);
    QVERIFY(w.Scan({path}));
    MainState& s = *w.s;
    auto* depth = s.window->findChild<QComboBox*>(QStringLiteral("filterDepth"));
    auto* clut = s.window->findChild<QComboBox*>(QStringLiteral("filterClut"));
    auto* width = s.window->findChild<QSpinBox*>(QStringLiteral("filterMinWidth"));
    auto* disc = s.window->findChild<QLineEdit*>(QStringLiteral("filterDiscFile"));
    QVERIFY(depth && clut && width && disc);
    QCOMPARE(s.counterLabel->text(), QStringLiteral("12 (G)/0 (B)"));
    w.Open(ListId::kGood, 4);  // 000005_G_8c

    depth->setCurrentIndex(depth->findText(QStringLiteral("8-bit")));
    QCOMPARE(w.Rows(ListId::kGood), 4);
    for (int r = 0; r < 4; ++r)
      QVERIFY(w.Cell(ListId::kGood, r, 0).endsWith(QStringLiteral("_8c")));
    QCOMPARE(s.counterLabel->text(), QStringLiteral("4 of 12 (G)/0 of 0 (B)"));
    QCOMPARE(w.Cell(ListId::kGood, w.SelectedRow(ListId::kGood), 0), QStringLiteral("000005_G_8c"));
    QVERIFY(ShowGallery(w));
    QVERIFY(!app::GalleryCellRect(s, 3).isEmpty());
    QVERIFY(app::GalleryCellRect(s, 4).isEmpty());
    QCOMPARE(app::GalleryNow(s).rendered, size_t{4});

    // A click in the narrowed list opens the find it shows.
    w.ClickRow(ListId::kGood, 2);
    QCOMPARE(s.entryOffset, s.lists.good.offsets[7]);  // 000008_G_8c

    // "Save All Images" writes the four finds that pass.
    app::RunItem(s, app::kItemSaveAllImages);
    QVERIFY(w.WaitForWork());
    const QStringList written = FilesIn(w.work + "images");
    QCOMPARE(written.size(), 4);
    for (const QString& name : written) QVERIFY(name.contains(QStringLiteral("_G_8c")));

    // The VRAM tab places only them.
    QVERIFY(VramTabPage(s));
    s.viewTabs->setCurrentWidget(VramTabPage(s));
    QVERIFY(QTest::qWaitFor(
        [&s] {
          const VramPicture* p = app::VramPictureOnView(s);
          return p && p->placements.size() == 4 && !app::VramBuilding(s);
        },
        60000));

    // Fields together; then nothing passes; then everything again.
    depth->setCurrentIndex(0);
    clut->setCurrentIndex(clut->findText(QStringLiteral("Without CLUT")));
    QCOMPARE(w.Rows(ListId::kGood), 4);  // the 16-bit finds
    QVERIFY(w.Cell(ListId::kGood, 0, 0).endsWith(QStringLiteral("_16nc")));
    width->setValue(17);
    QCOMPARE(w.Rows(ListId::kGood), 0);
    QCOMPARE(s.counterLabel->text(), QStringLiteral("0 of 12 (G)/0 of 0 (B)"));
    width->setValue(0);
    clut->setCurrentIndex(0);
    disc->setText(QStringLiteral("anything"));  // no disc image: no disc file passes
    QCOMPARE(w.Rows(ListId::kGood), 0);
    disc->clear();
    QCOMPARE(w.Rows(ListId::kGood), 12);
    QCOMPARE(s.counterLabel->text(), QStringLiteral("12 (G)/0 (B)"));
  }

  // Rows a scan appends while a filter is set are narrowed as they come.
  void FilterNarrowsRowsAsTheScanAppendsThem() {
    Window w;
    auto* depth = w.s->window->findChild<QComboBox*>(QStringLiteral("filterDepth"));
    depth->setCurrentIndex(depth->findText(QStringLiteral("16-bit")));
    QVERIFY(w.Scan({WriteGalleryFinds(w, "many.bin", 9)}));
    QCOMPARE(w.Rows(ListId::kGood), 3);
    QCOMPARE(w.s->counterLabel->text(), QStringLiteral("3 of 9 (G)/0 of 0 (B)"));
    QCOMPARE(w.Cell(ListId::kGood, 0, 0), QStringLiteral("000003_G_16nc"));
  }

  // The finds' menu: copies to the clipboard, and exports into a folder
  // asked for once and remembered; the "&Operations" items are in it.
  void FindMenuCopiesAndExports() {
    Window w;
    const std::string path = WriteGalleryFinds(w, "many.bin", 3);
    QVERIFY(w.Scan({path}));
    w.Open(ListId::kGood, 1);
    std::unique_ptr<QMenu> menu(app::BuildFindMenu(*w.s, w.s->window));
    auto action = [&menu](const QString& caption) -> QAction* {
      for (QAction* a : menu->actions())
        if (a->text().section(QLatin1Char('\t'), 0, 0) == caption) return a;
      return nullptr;
    };
    for (const char* caption :
         {"&Open", "&Copy Offset", "Copy &Name", "Copy as &FILE@OFFSET", "Export &PNG To...",
          "Extract &TIM To...", "Open Containing Fol&der", "&Extract TIM...", "&Replace TIM..."}) {
      QVERIFY2(action(QString::fromLatin1(caption)), caption);
    }
    const QString hex =
        QStringLiteral("0x") + QString::number(w.s->lists.good.offsets[1], 16).toUpper();
    action(QStringLiteral("&Copy Offset"))->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), hex);
    action(QStringLiteral("Copy &Name"))->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("000002_G_8c"));
    action(QStringLiteral("Copy as &FILE@OFFSET"))->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromStdString(path) + "@" + hex);

    const std::string out = w.Path("out");
    QVERIFY(QDir().mkpath(QString::fromStdString(out)));
    w.folders.push_back(QString::fromStdString(out));
    action(QStringLiteral("Export &PNG To..."))->trigger();
    QVERIFY(w.WaitForWork());
    QCOMPARE(app::FindExportFolder(*w.s), QString::fromStdString(out));
    const QImage png(QString::fromStdString(out + "/many.bin_000002_G_8c.png"));
    QCOMPARE(png.size(), QSize(16, 16));

    w.folders.push_back(QString::fromStdString(out));
    action(QStringLiteral("Extract &TIM To..."))->trigger();
    QVERIFY(w.WaitForWork());
    QFile tim(QString::fromStdString(out + "/many.bin_000002_G_8c.tim"));
    QVERIFY(tim.open(QIODevice::ReadOnly));
    const std::vector<uint8_t> want = BuildTim(GalleryFind(1));
    QCOMPARE(tim.readAll(),
             QByteArray(reinterpret_cast<const char*>(want.data()), qsizetype(want.size())));
    QCOMPARE(w.Count(QStringLiteral("Error")), 0);

    // A cancelled folder question writes nothing.
    action(QStringLiteral("Export &PNG To..."))->trigger();
    QVERIFY(w.WaitForWork());
    QCOMPARE(FilesIn(out).size(), 2);
  }

  // The recent list in the settings file: its own section written anew,
  // everything else kept; newest first, each path once, ten at most.
  void RecentListInTheSettingsFile() {
    const std::string before =
        "[Main]\r\nBlackTransp=1\r\n\r\n[recent]\r\nItem2=/two\r\nItem1=/one\r\n"
        "Item11=/eleven\r\nOther=/x\r\nItem3=\r\n[Later]\r\nkey=value\r\n";
    QCOMPARE(app::ParseRecent(before), (std::vector<std::string>{"/one", "/two"}));
    const std::string after = app::MergeRecent(before, {"/a b/c.bin", "/d"});
    QCOMPARE(QString::fromStdString(after),
             QStringLiteral("[Main]\r\nBlackTransp=1\r\n\r\n[Recent]\r\nItem1=/a b/c.bin\r\n"
                            "Item2=/d\r\n[Later]\r\nkey=value\r\n"));
    QVERIFY(app::ParseSettings(after).blackTransp);
    QCOMPARE(app::ParseRecent(app::MergeRecent("", {"/x"})), (std::vector<std::string>{"/x"}));

    std::vector<std::string> recent;
    for (int i = 0; i < 12; ++i) app::PutFirst(recent, "/f" + std::to_string(i));
    app::PutFirst(recent, "/f5");
    app::PutFirst(recent, "/bad\nname");  // cannot be kept in the file
    QCOMPARE(recent.size(), app::kRecentCount);
    QCOMPARE(recent.front(), std::string("/f5"));
    QCOMPARE(recent[1], std::string("/f11"));
    QCOMPARE(std::count(recent.begin(), recent.end(), std::string("/f5")), 1);
  }

  // "Open &Recent" lists the files and folders scanned, newest first, keeps
  // them for the next start, scans one again when chosen, and drops one
  // that is gone with an error.
  void RecentMenuKeepsItsListAcrossARestart() {
    Window w;
    for (auto& hook : w.s->onSettled) hook(*w.s);
    QMenu* menu = app::RecentMenu(*w.s);
    QVERIFY(menu);
    QCOMPARE(w.s->items[app::kItemOpenRecent]->menu(), menu);  // in "&File"
    QCOMPARE(menu->actions().size(), 1);
    QVERIFY(!menu->actions().front()->isEnabled());  // "(None)"
    const std::string file = WriteGalleryFinds(w, "one.bin", 2);
    const std::string folder = w.Path("folder");
    QVERIFY(QDir().mkpath(QString::fromStdString(folder)));
    WriteGalleryFinds(w, "folder/two.bin", 3);
    QVERIFY(app::ScanNamedFile(*w.s, QString::fromStdString(file)));
    QVERIFY(w.WaitForScan());
    app::OnFilesDropped(*w.s, {QString::fromStdString(folder)});
    QVERIFY(w.WaitForScan());
    QCOMPARE(w.Rows(ListId::kGood), 2 + 3);  // the scans add to the lists
    auto texts = [](QMenu* m) {
      QStringList out;
      for (QAction* a : m->actions()) out << a->text();
      return out;
    };
    const QStringList both = {QStringLiteral("&1 ") + QString::fromStdString(folder),
                              QStringLiteral("&2 ") + QString::fromStdString(file)};
    QCOMPARE(texts(menu), both);

    // The next start reads the list from the settings file.
    std::unique_ptr<MainState> again = app::BuildMainWindow(app::Dialogs{});
    again->workFolder = w.s->workFolder;
    again->programPath = w.s->programPath;
    for (auto& hook : again->onSettled) hook(*again);
    QCOMPARE(texts(app::RecentMenu(*again)), both);
    again.reset();

    menu->actions().at(1)->trigger();  // the file again
    QVERIFY(w.WaitForScan());
    QCOMPARE(w.Rows(ListId::kGood), 2 + 3 + 2);
    app::RunItem(*w.s, app::kItemOpenRecent);  // as a command: the newest again
    QVERIFY(w.WaitForScan());
    QCOMPARE(w.Rows(ListId::kGood), 2 + 3 + 2 + 2);
    QCOMPARE(texts(menu).front(), QStringLiteral("&1 ") + QString::fromStdString(file));

    QVERIFY(QFile::remove(QString::fromStdString(file)));
    menu->actions().at(0)->trigger();
    QCOMPARE(w.Count(QStringLiteral("Error")), 1);
    QCOMPARE(texts(menu), QStringList{QStringLiteral("&1 ") + QString::fromStdString(folder)});
  }

  // A drag carries the find's PNG, or with Shift its TIM, from a scratch
  // folder that goes with the window.
  void DragCarriesThePngOrTheTim() {
    std::string scratch;
    {
      Window w;
      QVERIFY(w.Scan({WriteGalleryFinds(w, "many.bin", 3)}));
      const std::optional<std::string> png = app::WriteDragFile(*w.s, 2, false);
      QVERIFY(png.has_value());
      QCOMPARE(QImage(QString::fromStdString(*png)).size(), QSize(16, 16));
      const std::optional<std::string> tim = app::WriteDragFile(*w.s, 0, true);
      QVERIFY(tim.has_value());
      QFile file(QString::fromStdString(*tim));
      QVERIFY(file.open(QIODevice::ReadOnly));
      QCOMPARE(file.size(), qint64(BuildTim(GalleryFind(0)).size()));
      scratch = QFileInfo(QString::fromStdString(*tim)).absolutePath().toStdString();
    }
    QVERIFY(!QFileInfo::exists(QString::fromStdString(scratch)));
  }
};

ZP_APP_TEST("gallery_test", GalleryTest);
#include "gallery_test.moc"
