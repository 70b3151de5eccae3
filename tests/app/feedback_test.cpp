// The window never leaves the user guessing what happened: one table, a row
// per promise, each row driving the real window through the dialog seam.
#include <fcntl.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <functional>
#include <map>

#include "app/widgets.h"
#include "app_test_main.h"
#include "core/container.h"
#include "core/file_io.h"
#include "window_harness.h"

using namespace zp;
using namespace zp::test;

namespace {

// `count` 16-bit finds of 1 x 1 unit in a file named `name`.
std::string FeedbackFinds(Window& w, const std::string& name, int count) {
  // Each find is added with the same two data bytes, and the path that Write returns is the path
  // callers hand to Scan, so the file holds exactly `count` identical finds.
  TimContainer c;
  for (int i = 0; i < count; ++i) c.Add({.mode = 2, .data = {0x1F, 0x00}});
  return c.Write(w.Path(name));
}

// A file of `size` bytes, a 16-bit find at its start and zeros that take no
// room on disk after it.
std::string SparseWithAFind(const std::string& path, uint64_t size) {
  TimContainer c;
  c.Add({.mode = 2, .width = 3, .height = 2}, 0);
  c.Write(path);
  // truncate extends the file to `size` bytes and leaves a hole after the find that reads as
  // zeros. Any failure aborts the whole run, because every later check would be about the wrong
  // file.
  if (::truncate(path.c_str(), off_t(size)) != 0) qFatal("cannot grow %s", path.c_str());
  return path;
}

// `megabytes` of bytes the offset loop looks at closely (a header that
// fails at its mode byte every eighth byte), so its scan takes a while.
std::string SlowToScan(const std::string& path, uint64_t megabytes) {
  // One block is 1 << 20 = 1048576 bytes. That is a multiple of 8, so each block ends on a whole
  // header and the blocks can be laid end to end without breaking the eight-byte pattern.
  std::vector<uint8_t> block(1 << 20);
  const uint8_t header[8] = {0x10, 0, 0, 0, 5, 0, 0, 0};
  for (size_t i = 0; i < block.size(); ++i) block[i] = header[i % 8];
  std::vector<uint8_t> bytes;
  // The block is appended `megabytes` times; for 4 the file is 4194304 bytes.
  for (uint64_t i = 0; i < megabytes; ++i) bytes.insert(bytes.end(), block.begin(), block.end());
  test::WriteBytes(path, bytes);
  return path;
}

// A non-empty tooltip is taken as the status in full, otherwise the label's own text, so the
// checks compare the whole message whatever the label shows.
QString FullStatus(const MainState& s) {
  const QString tip = s.statusText->toolTip();
  return tip.isEmpty() ? s.statusText->text() : tip;
}

// A row counts as in sight when the centre of its first cell lies inside the viewport. A row cut
// off at the edge passes only if its centre is visible.
bool RowInSight(QTableView* view, int row) {
  const QRect cell = view->visualRect(view->model()->index(row, 0));
  return view->viewport()->rect().contains(cell.center());
}

// Whether the two widgets' rectangles, in the window's coordinates, meet.
bool Overlap(QWidget* a, QWidget* b) {
  const QRect ra(a->mapTo(a->window(), QPoint(0, 0)), a->size());
  const QRect rb(b->mapTo(b->window(), QPoint(0, 0)), b->size());
  return ra.intersects(rb);
}

// Whether the label shows its whole text.
bool Whole(QLabel* label) {
  // Only the text's pixel advance is compared with the label's width; margins and indents are not
  // counted.
  return label->width() >= label->fontMetrics().horizontalAdvance(label->text());
}

// Each value names one promise; kPoints ties it to its check and the data slot gives it a row
// name.
enum class Point {
  kNothingFound,
  kNothingFoundAfterEarlierFinds,
  kHandOverScrollsAndOpens,
  kFromCacheOpens,
  kVanishedContainer,
  kCountersAtSevenDigits,
  kBigFileAskedOnce,
  kFolderProgress,
  kGenPaletteOnlyWithAPalette,
  kTabOrder,
};

void NothingFound(Window& w) {
  const std::string empty = w.Path("empty.bin");
  // 4096 zero bytes make a container with no find in it.
  test::WriteBytes(empty, std::vector<uint8_t>(4096, 0));
  QVERIFY(w.Scan({empty}));
  QCOMPARE(FullStatus(*w.s), QString("No TIMs found in \"%1\"").arg(empty.c_str()));
  QCOMPARE(w.s->counterLabel->text(), QString("0 (G)/0 (B)"));
  // An empty `shown` means the status bar alone carried the news, without any dialog box.
  QVERIFY(w.shown.empty());
}

void NothingFoundAfterEarlierFinds(Window& w) {
  MainState& s = *w.s;
  QVERIFY(w.Scan({FeedbackFinds(w, "some.bin", 3)}));
  const std::string empty = w.Path("empty.bin");
  test::WriteBytes(empty, std::vector<uint8_t>(4096, 0));
  QVERIFY(w.Scan({empty}));
  QCOMPARE(FullStatus(s), QString("No TIMs found in \"%1\"").arg(empty.c_str()));
  // The three rows from the earlier scan stay, so a scan that finds nothing does not clear the
  // list.
  QCOMPARE(w.Rows(ListId::kGood), 3);
}

void HandOverScrollsAndOpens(Window& w) {
  MainState& s = *w.s;
  // Rows 0 to 299 come from the first file, so the handed-over file's first find lands at row 300.
  QVERIFY(w.Scan({FeedbackFinds(w, "first.bin", 300)}));
  const std::string second = FeedbackFinds(w, "second.bin", 2);
  app::OnHandOver(s, {QString::fromStdString(second)});
  QVERIFY(w.WaitForScan());
  // The first find of the handed-over file, far below the first page.
  QCOMPARE(w.SelectedRow(ListId::kGood), 300);
  QCOMPARE(s.selectedIndex, size_t(300));
  QCOMPARE(s.entrySource, second);
  QVERIFY(RowInSight(w.List(ListId::kGood), 300));
  // Tab captions count from one, so row 300 reads "#301".
  QCOMPARE(s.viewTabs->tabText(1), QString("#301: second.bin"));
}

void FromCacheOpens(Window& w) {
  MainState& s = *w.s;
  const std::string path = FeedbackFinds(w, "cached.bin", 3);
  QVERIFY(w.Scan({path}));
  // After CloseAllReset the results file must already exist, so the second scan below can only be
  // served from it.
  app::CloseAllReset(s);
  QVERIFY(QFile::exists(QString::fromStdString(w.Path("results/cached.bin.fsr"))));
  QVERIFY(w.Scan({path}));
  QCOMPARE(w.SelectedRow(ListId::kGood), 0);
  QVERIFY(s.entry.decoded());
  QCOMPARE(s.viewTabs->tabText(1), QString("#1: cached.bin"));
  QCOMPARE(FullStatus(s), QString("Current File: \"%1\"").arg(path.c_str()));
}

void VanishedContainer(Window& w) {
  MainState& s = *w.s;
  const std::string path = FeedbackFinds(w, "gone.bin", 2);
  QVERIFY(w.Scan({path}));
  QVERIFY(s.entry.decoded());
  // The container is deleted after its first find is open, so the click on row 1 has to read a
  // file that is no longer there.
  QVERIFY(std::remove(path.c_str()) == 0);
  w.ClickRow(ListId::kGood, 1);
  // Exactly one "Error" box is expected, and its text must name both the path and the system's
  // reason.
  QCOMPARE(w.Count("Error"), 1);
  QVERIFY2(w.shown.back().text.contains(QString::fromStdString(path)),
           qPrintable(w.shown.back().text));
  QVERIFY2(w.shown.back().text.contains("No such file or directory"),
           qPrintable(w.shown.back().text));
  // Nothing of the find on view before stays on view.
  QCOMPARE(s.statusText->text(), QString("No File Opened..."));
  QCOMPARE(s.statusField->text(), QString("0000000000"));
  QCOMPARE(s.viewTabs->tabText(1), QString("Image"));
  QCOMPARE(s.infoView->rowCount(), 0);
  QVERIFY(s.entrySource.empty());
  QVERIFY(!w.ItemEnabled(app::kItemSavePng));
  QVERIFY(!s.genPaletteButton->isEnabled());
  QVERIFY(!s.useClutButton->isEnabled());
}

void CountersAtSevenDigits(Window& w) {
  MainState& s = *w.s;
  const int listWidth = s.columns->sizes().front();
  // Each status text is tried with the widest counter text, because the counter and the status
  // field share a row with the stop button.
  for (const char* status : {"0000000000", "Scanning file...", "Calculating CRC32"}) {
    s.counterLabel->setText(QStringLiteral("9999999 (G)/9999999 (B)"));
    s.statusField->setText(QString::fromLatin1(status));
    // The checks measure widget geometry, so they wait for the layouts to apply the new texts
    // first.
    QTest::qWait(20);  // the layouts settle
    QVERIFY2(Whole(s.counterLabel), status);
    QVERIFY2(Whole(s.statusField), status);
    QVERIFY2(!Overlap(s.counterLabel, s.statusField), status);
    QVERIFY2(!Overlap(s.statusField, s.stopButton), status);
    QVERIFY2(!Overlap(s.counterLabel, s.stopButton), status);
  }
  // The left column grew only as far as it had to; the view area stays.
  QVERIFY(s.columns->sizes().front() >= listWidth);
  QVERIFY(s.viewTabs->width() > 400);
}

void BigFileAskedOnce(Window& w) {
  MainState& s = *w.s;
  // The file is one byte past kBigFileLimit, just enough to trigger the question; the hole keeps
  // it from using that much disk.
  const std::string big = SparseWithAFind(w.Path("big.bin"), kBigFileLimit + 1);
  // The queued Yes answers the question, so the scan goes on.
  w.buttons.push_back(QMessageBox::Yes);
  QVERIFY(w.Scan({big}));
  // Scanned, its first find opened, and clicked again: one question.
  QCOMPARE(w.Rows(ListId::kGood), 1);
  QVERIFY(s.entry.decoded());
  w.ClickRow(ListId::kGood, 0);
  w.ClickRow(ListId::kGood, 0);
  // The scan's opening of the find and the two clicks all touch the same file, yet only one
  // "Confirmation" is asked.
  QCOMPARE(w.Count("Confirmation"), 1);
  // The question is the first box shown in this test.
  const QString asked = w.shown.front().text;
  QVERIFY2(asked.contains("Your system may not open this file."), qPrintable(asked));
  QVERIFY(!asked.contains("Windows"));
}

void FolderProgress(Window& w) {
  MainState& s = *w.s;
  const std::string folder = w.Path("folder/");
  QVERIFY(MakeDirs(folder));
  std::vector<std::string> files;
  for (const char* name : {"a.bin", "b.bin", "c.bin"})
    files.push_back(SlowToScan(folder + name, 4));
  // 3 files of 4 MiB each: 3 * 4194304 = 12582912 bytes, which fits in an int.
  const int total = int(3 * (4u << 20));
  std::vector<int> ranges;
  std::vector<int> values;
  // Each change records the new value together with the maximum at that moment, so a bar reset for
  // each file would show up as a smaller maximum.
  QObject::connect(s.progressBar, &QProgressBar::valueChanged, s.window, [&](int v) {
    values.push_back(v);
    ranges.push_back(s.progressBar->maximum());
  });
  // Every text the status bar is given, as it is given.
  QStringList texts;
  // The hook sees each dynamic property set on the status label and records its value. It returns
  // false so the label still handles the event.
  new app::EventHook(s.statusText, [&](QObject* o, QEvent* e) {
    if (e->type() == QEvent::DynamicPropertyChange) {
      const QByteArray name = static_cast<QDynamicPropertyChangeEvent*>(e)->propertyName();
      texts.push_back(o->property(name.constData()).toString());
    }
    return false;
  });
  // The queued folder answers the folder dialog that the Scan Directory item opens.
  w.folders.push_back(QString::fromStdString(folder));
  s.items[app::kItemScanDirectory]->trigger();
  QVERIFY(w.WaitForScan());

  // The bar spans the three files, never one, and never goes back.
  QVERIFY(!ranges.empty());
  // Every recorded maximum must equal the three-file total; one file's size would mean the bar was
  // reset per file.
  for (int most : ranges) QCOMPARE(most, total);
  int highest = 0;
  bool past = false;  // a value past the first file's share
  for (int v : values) {
    if (v == 0) continue;  // the reset at the end
    QVERIFY(v >= highest);
    highest = v;
    // total / 3 is 4194304. Passing it means the bar went beyond the first file's share, so
    // progress is summed across files.
    past = past || v > total / 3;
  }
  QVERIFY(past);
  for (int k = 1; k <= 3; ++k) {
    const QString text = QString("Current File: \"%1\" (file %2 of 3)")
                             .arg(QString::fromStdString(files[size_t(k - 1)]))
                             .arg(k);
    // Files are created in the order a, b, c, so file k of 3 must carry the k-th path.
    QVERIFY2(texts.contains(text), qPrintable(texts.join(" | ")));
  }
}

void GenPaletteOnlyWithAPalette(Window& w) {
  MainState& s = *w.s;
  TimContainer c;
  c.Add({.mode = 8, .clutColours = 16, .clutCount = 1, .width = 2, .height = 2});   // 4c
  c.Add({.mode = 2, .width = 3, .height = 2, .data = Pattern(12)});                 // 16nc
  c.Add({.mode = 0, .width = 2, .height = 2, .data = Pattern(8)});                  // 4nc
  c.Add({.mode = 10, .clutColours = 16, .clutCount = 1, .width = 2, .height = 2});  // 16c
  QVERIFY(w.Scan({c.Write(w.Path("kinds.bin"))}));
  // Rows follow the order the finds were added, so expected[k] is the button state for the k-th
  // find.
  const bool expected[] = {true, false, true, false};
  for (int row = 0; row < 4; ++row) {
    w.ClickRow(ListId::kGood, row);
    QVERIFY(s.entry.decoded());
    QVERIFY2(s.genPaletteButton->isEnabled() == expected[row], qPrintable(QString::number(row)));
  }
}

void TabOrder(Window& w) {
  MainState& s = *w.s;
  const std::vector<QWidget*> expected = {
      s.listViews[0],     s.listViews[1],     s.searchField,       s.stopButton,
      s.infoView,         s.valueField,       s.saveChangesButton, s.zoomSelector,
      s.clutSelector,     s.bitDepthSelector, s.transparencyCheck, s.useClutButton,
      s.genPaletteButton, s.randomCheck,      s.minusOneButton,    s.paletteOffsetField,
      s.plusOneButton,    s.scrollArea};
  // Starting at the first expected widget, the walk must meet each next expected widget before any
  // other expected one. This catches both a missing stop and a wrong order.
  QWidget* at = expected.front();
  for (size_t i = 1; i < expected.size(); ++i) {
    // Skips what Tab does not stop at (labels, panels) and other pages'
    // controls added later.
    QWidget* next = at->nextInFocusChain();
    while (std::find(expected.begin(), expected.end(), next) == expected.end())
      next = next->nextInFocusChain();
    QVERIFY2(next == expected[i], qPrintable(QString::number(i)));
    at = next;
  }
}

// at() throws for a Point that has no entry, so a data row without a check fails loudly.
const std::map<Point, std::function<void(Window&)>> kPoints = {
    {Point::kNothingFound, NothingFound},
    {Point::kNothingFoundAfterEarlierFinds, NothingFoundAfterEarlierFinds},
    {Point::kHandOverScrollsAndOpens, HandOverScrollsAndOpens},
    {Point::kFromCacheOpens, FromCacheOpens},
    {Point::kVanishedContainer, VanishedContainer},
    {Point::kCountersAtSevenDigits, CountersAtSevenDigits},
    {Point::kBigFileAskedOnce, BigFileAskedOnce},
    {Point::kFolderProgress, FolderProgress},
    {Point::kGenPaletteOnlyWithAPalette, GenPaletteOnlyWithAPalette},
    {Point::kTabOrder, TabOrder},
};

}  // namespace

// Registering Point lets addColumn<Point> and QFETCH carry the enum through the test data.
Q_DECLARE_METATYPE(Point)

class FeedbackTest : public QObject {
  Q_OBJECT

 private slots:
  void theUserIsNeverLeftGuessing_data() {
    // Each row's name states the promise, and its single "point" value selects the check.
    QTest::addColumn<Point>("point");
    QTest::newRow("a scan that finds nothing says so") << Point::kNothingFound;
    QTest::newRow("also when earlier finds are listed") << Point::kNothingFoundAfterEarlierFinds;
    QTest::newRow("a handed-over file is scrolled to and opened")
        << Point::kHandOverScrollsAndOpens;
    QTest::newRow("a scan from the results file opens its find") << Point::kFromCacheOpens;
    QTest::newRow("a vanished container: a box and nothing stale") << Point::kVanishedContainer;
    QTest::newRow("7-digit counters and the status field apart") << Point::kCountersAtSevenDigits;
    QTest::newRow("the big-file question once per file") << Point::kBigFileAskedOnce;
    QTest::newRow("a folder scan: file k of n, one bar") << Point::kFolderProgress;
    QTest::newRow("Gen palette only for a find drawn through one")
        << Point::kGenPaletteOnlyWithAPalette;
    QTest::newRow("Tab follows the layout") << Point::kTabOrder;
  }
  void theUserIsNeverLeftGuessing() {
    QFETCH(Point, point);
    // Each row gets a fresh Window, so no scan, file or queued answer carries over from another
    // row.
    Window w;
    kPoints.at(point)(w);
  }
};

ZP_APP_TEST("feedback_test", FeedbackTest);
#include "feedback_test.moc"
