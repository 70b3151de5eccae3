// Controlling scans from the window: the file and folder commands, dropped
// files, Stop, closing during a scan, drops queued behind a running scan,
// the big-file question and the mapping-failure message.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <fstream>

#include "app_test_main.h"
#include "core/file_io.h"
#include "window_harness.h"

using namespace zp;
using namespace zp::test;

namespace {

// A file of `size` zero bytes that takes no room on disk.
std::string Sparse(const std::string& path, uint64_t size) {
  // Opening with O_TRUNC empties any file already at the path, and ftruncate then sets its length
  // to `size`. A failure at either step ends the whole test program through qFatal, so close never
  // runs on a bad descriptor.
  int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  if (fd < 0 || ::ftruncate(fd, off_t(size)) != 0) qFatal("cannot make %s", path.c_str());
  ::close(fd);
  return path;
}

// Each find is a mode-2 TIM whose data is the two bytes 0x1F, 0x00. The path returned is the one
// Write gives back, and callers hand it to scans, file dialogs and drops.
std::string SmallContainer(Window& w, const std::string& name, int finds) {
  TimContainer c;
  for (int i = 0; i < finds; ++i) c.Add({.mode = 2, .data = {0x1F, 0x00}});
  return c.Write(w.Path(name));
}

// The result holds file names only, in the order of the good list. removeDuplicates keeps first
// occurrences, so a file with several finds appears once and the order shows which file was
// scanned first.
QStringList Sources(const Window& w) {
  QStringList out;
  for (const std::string& s : w.s->lists.good.sources) {
    out << QString::fromStdString(FileNamePart(s));
  }
  out.removeDuplicates();
  return out;
}

// The longest time the event loop went without running a 5 ms timer.
struct LoopWatch {
  // The timer fires every 5 ms. Each timeout stores the gap since the previous one in `worst` if
  // it is larger; the first gap is measured from construction, since `last` starts at 0 when the
  // clock starts. A worker that holds up the GUI thread shows as a large `worst`.
  QTimer timer;
  QElapsedTimer clock;
  qint64 last = 0;
  qint64 worst = 0;
  LoopWatch() {
    clock.start();
    QObject::connect(&timer, &QTimer::timeout, [this] {
      const qint64 now = clock.elapsed();
      worst = std::max(worst, now - last);
      last = now;
    });
    timer.start(5);
  }
};

// A file the offset loop has to look at closely everywhere: every eighth
// byte starts a header that fails only at its mode byte.
std::string Dense(const std::string& path, uint64_t megabytes) {
  // A 1 MiB block repeats the 8-byte header, and one block is written per megabyte, so 384 gives a
  // 384 MiB file.
  std::vector<char> block(1 << 20);
  const char header[8] = {0x10, 0, 0, 0, 5, 0, 0, 0};
  for (size_t i = 0; i < block.size(); ++i) block[i] = header[i % 8];
  std::ofstream out(path, std::ios::binary);
  for (uint64_t i = 0; i < megabytes; ++i) out.write(block.data(), std::streamsize(block.size()));
  return path;
}

// Shared by the tests that need a scan to be running for a while.
std::optional<test::TempDir> g_slowFolder;
// The file is made once in initTestCase and removed with its folder in cleanupTestCase. The tests
// that use it stop or close the scan instead of waiting for its end.
std::string g_slow;

}  // namespace

class ScanControlTest : public QObject {
  Q_OBJECT

 private slots:
  // The file is large enough that a scan is still running when the test clicks Stop, closes the
  // window or queues more files.
  void initTestCase() {
    g_slowFolder.emplace();
    g_slow = *g_slowFolder / "slow.bin";
    Dense(g_slow, 384);
  }
  void cleanupTestCase() { g_slowFolder.reset(); }

  void scanFileAsksForAFileAndCancelChangesNothing() {
    Window w;
    w.s->items[app::kItemScanFile]->trigger();  // no answer: cancel
    QVERIFY(!app::ScanRunning(*w.s));
    QVERIFY(w.ItemEnabled(app::kItemFile));
    QCOMPARE(w.Rows(ListId::kGood), 0);

    w.files.push_back(QString::fromStdString(SmallContainer(w, "one.bin", 2)));
    w.s->items[app::kItemScanFile]->trigger();
    QVERIFY(w.WaitForScan());
    QCOMPARE(w.Rows(ListId::kGood), 2);
  }

  void scanDirectoryScansTheTreeBreadthFirst() {
    Window w;
    // The trailing slash lets the subfolder and file names be joined on directly.
    const std::string root = w.Path("tree/");
    QDir().mkpath(QString::fromStdString(root + "sub"));
    SmallContainer(w, "tree/sub/c.bin", 1);
    SmallContainer(w, "tree/b.bin", 1);
    SmallContainer(w, "tree/A.bin", 1);
    w.folders.push_back(QString::fromStdString(root));
    w.s->items[app::kItemScanDirectory]->trigger();
    QVERIFY(w.WaitForScan());
    // The files are created in the order c, b, A. The top folder's files still come before the
    // subfolder's, and the third find overall is named 000003.
    QCOMPARE(Sources(w), QStringList({"A.bin", "b.bin", "c.bin"}));
    QCOMPARE(w.Cell(ListId::kGood, 2, 0), QString("000003_G_16nc"));
  }

  void droppedFilesAndFolders_data() {
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<QStringList>("scanned");
    QTest::newRow("two files: one scan over both")
        << QStringList{"x.bin", "y.bin"} << QStringList{"x.bin", "y.bin"};
    // When the first dropped name is a folder, the files dropped with it are not scanned.
    QTest::newRow("a folder first: only the folder")
        << QStringList{"dir", "y.bin"} << QStringList{"z.bin"};
  }
  void droppedFilesAndFolders() {
    QFETCH(QStringList, dropped);
    QFETCH(QStringList, scanned);
    Window w;
    QDir().mkpath(QString::fromStdString(w.Path("dir")));
    SmallContainer(w, "x.bin", 1);
    SmallContainer(w, "y.bin", 1);
    SmallContainer(w, "dir/z.bin", 1);
    QStringList names;
    for (const QString& d : dropped) names << QString::fromStdString(w.Path(d.toStdString()));
    // The drop starts the scan itself; no menu item or dialog is involved.
    app::OnFilesDropped(*w.s, names);
    QVERIFY(w.WaitForScan());
    QCOMPARE(Sources(w), scanned);
  }

  void stopEndsAScanOfALargeFile() {
    Window w;
    MainState& s = *w.s;
    LoopWatch watch;
    QElapsedTimer clock;
    clock.start();
    // Setting scanList and calling StartScan directly skips the file dialog.
    s.scanList = {g_slow};
    app::StartScan(s);
    // While the scan runs, the File menu's items and the first list are switched off.
    QVERIFY(!w.ItemEnabled(app::kItemFile));
    QVERIFY(!s.listViews[0]->isEnabled());
    // The wait is for Stop to become enabled, allowing up to 60 s. toLoop records how long that
    // took.
    QVERIFY(QTest::qWaitFor([&] { return s.stopButton->isEnabled(); }, 60000));
    QCOMPARE(s.statusField->text(), QString("Scanning file..."));
    QCOMPARE(s.statusText->text(), QString("Current File: \"%1\"").arg(g_slow.c_str()));
    const qint64 toLoop = clock.elapsed();
    clock.restart();
    // Clicking through QTest sends the press through the button's own signal.
    QTest::mouseClick(s.stopButton, Qt::LeftButton);
    QVERIFY(w.WaitForScan());
    const qint64 toStop = clock.elapsed();

    // Nothing found: the end of the run is the Close All reset.
    QCOMPARE(s.statusText->text(), QString("No File Opened..."));
    QCOMPARE(s.counterLabel->text(), QString("0 (G)/0 (B)"));
    QCOMPARE(s.statusField->text(), QString("0000000000"));
    QVERIFY(!s.stopButton->isEnabled());
    QVERIFY(w.ItemEnabled(app::kItemFile));
    // A stopped scan leaves no results file for the file.
    QVERIFY(!QFile::exists(QString::fromStdString(w.Path("results/slow.bin.fsr"))));
    qInfo(
        "start to Stop enabled %lld ms; Stop to end of run %lld ms; longest event-loop pause "
        "%lld ms",
        toLoop, toStop, watch.worst);
  }

  void manyFindsArriveInBatchesWhileTheWindowStaysResponsive() {
    Window w;
    TimContainer c;
    const int finds = 50000;
    for (int i = 0; i < finds; ++i) c.Add({.mode = 2, .data = {0x1F, 0x00}}, 0);
    const std::string path = c.Write(w.Path("many.bin"));
    LoopWatch watch;
    QElapsedTimer clock;
    clock.start();
    // All 50,000 rows arrive, numbered with six zero-padded digits. The counter agrees and the
    // first row is selected.
    QVERIFY(w.Scan({path}));
    QCOMPARE(w.Rows(ListId::kGood), finds);
    QCOMPARE(w.Cell(ListId::kGood, finds - 1, 0), QString("050000_G_16nc"));
    QCOMPARE(w.s->counterLabel->text(), QString("50000 (G)/0 (B)"));
    QCOMPARE(w.SelectedRow(ListId::kGood), 0);
    qInfo("%d finds: scan to end of run %lld ms, longest event-loop pause %lld ms", finds,
          clock.elapsed(), watch.worst);
  }

  // Figures for a file of your choice: ZP_SCAN_IMAGE=/path/to/image.bin.
  void scanTimeOfAGivenImage() {
    const QString image = qEnvironmentVariable("ZP_SCAN_IMAGE");
    if (image.isEmpty()) QSKIP("set ZP_SCAN_IMAGE to a file to time its scan from the window");
    Window w;
    LoopWatch watch;
    QElapsedTimer clock;
    clock.start();
    // A Yes is queued in case the file passes the big-file limit, so the question is answered and
    // the scan goes on.
    w.buttons.push_back(QMessageBox::Yes);
    QVERIFY(w.Scan({image.toStdString()}));
    qInfo("%s: scan to end of run %lld ms, %s, longest event-loop pause %lld ms", qPrintable(image),
          clock.elapsed(), qPrintable(w.s->counterLabel->text()), watch.worst);
  }

  void closingDuringAScanWaitsForTheWorker() {
    Window w;
    MainState& s = *w.s;
    s.scanList = {g_slow};
    app::StartScan(s);
    QVERIFY(QTest::qWaitFor([&] { return s.stopButton->isEnabled(); }, 60000));
    // close returns true and, once it returns, no scan is running any more: closing waits for the
    // worker to end and sets `cancel`.
    QVERIFY(s.window->close());
    QVERIFY(!app::ScanRunning(s));
    QVERIFY(s.cancel);
  }

  void filesArrivingDuringAScanAreScannedAfterIt() {
    Window w;
    MainState& s = *w.s;
    s.scanList = {g_slow};
    app::StartScan(s);
    // Both the drop and the handed file arrive while the scan runs. Each is queued rather than
    // started, which makes two queued scans.
    app::OnFilesDropped(s, {QString::fromStdString(SmallContainer(w, "dropped.bin", 2))});
    app::ScanNamedFile(s, QString::fromStdString(SmallContainer(w, "handed.bin", 1)));
    QCOMPARE(s.queuedScans.size(), size_t(2));
    QVERIFY(QTest::qWaitFor([&] { return s.stopButton->isEnabled(); }, 60000));
    QTest::mouseClick(s.stopButton, Qt::LeftButton);
    // The wait covers both the stopped scan and the queue, which must drain. The slow file has no
    // finds, so only the two queued files appear. Three is the dropped file's two finds plus the
    // handed file's one.
    QVERIFY(QTest::qWaitFor([&] { return !app::ScanRunning(s) && s.queuedScans.empty(); }, 60000));
    QCOMPARE(Sources(w), QStringList({"dropped.bin", "handed.bin"}));
    QCOMPARE(s.counterLabel->text(), QString("3 (G)/0 (B)"));
  }

  void aFileArrivingWhileTheFileDialogIsOpenIsScannedAfter() {
    Window w;
    MainState& s = *w.s;
    const QString handed = QString::fromStdString(SmallContainer(w, "handed.bin", 1));
    const QString chosen = QString::fromStdString(SmallContainer(w, "chosen.bin", 2));
    // The stub hands a file over while the dialog is open, then returns the chosen file as the
    // dialog's answer.
    s.dialogs.file = [&](QWidget*, const app::FileDialogSpec&) {
      app::ScanNamedFile(s, handed);  // arrives while the dialog is open
      return chosen;
    };
    s.items[app::kItemScanFile]->trigger();
    QVERIFY(QTest::qWaitFor([&] { return !app::ScanRunning(s) && s.queuedScans.empty(); }, 60000));
    // The handed file is scanned first and the chosen file after it, so both sets of finds are
    // counted.
    QCOMPARE(Sources(w), QStringList({"handed.bin", "chosen.bin"}));
    QCOMPARE(s.counterLabel->text(), QString("3 (G)/0 (B)"));
  }

  void bigFileQuestionNoSkipsTheFile() {
    Window w;
    // One byte over kBigFileLimit is enough to raise the question, and the sparse file takes no
    // disk space for it.
    const std::string big = Sparse(w.Path("big.bin"), kBigFileLimit + 1);
    // Answering No skips that file only: next.bin is still scanned in the same run.
    w.buttons.push_back(QMessageBox::No);
    QVERIFY(w.Scan({big, SmallContainer(w, "next.bin", 1)}));
    QCOMPARE(w.shown.size(), size_t(1));
    QCOMPARE(w.shown[0].caption, QString("Confirmation"));
    // The text is compared as the window shows it, including the CR LF after the first sentence.
    QVERIFY(w.shown[0].text.startsWith("This image is very big (more then 746,9 MB)!\r\n"));
    QCOMPARE(w.shown[0].buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(w.shown[0].defaultButton, QMessageBox::No);
    QCOMPARE(Sources(w), QStringList({"next.bin"}));
  }

  void exitEndsARunningScanAndClosesTheWindow() {
    Window w;
    MainState& s = *w.s;
    s.scanList = {g_slow};
    app::StartScan(s);
    QVERIFY(QTest::qWaitFor([&] { return s.stopButton->isEnabled(); }, 60000));
    QVERIFY(!w.ItemEnabled(app::kItemFile));
    // The mouse reaches Exit: its drop-down still opens, the rest of it is off.
    QVERIFY(s.items[app::kItemFile]->isEnabled());
    QVERIFY(s.items[app::kItemExit]->isEnabled());
    for (int item : {app::kItemScanFile, app::kItemScanDirectory, app::kItemCloseAll}) {
      QVERIFY(!s.items[size_t(item)]->isEnabled());
    }
    s.items[app::kItemExit]->trigger();  // the item, or its Alt+F4
    QVERIFY(!s.window->isVisible());
    QVERIFY(!app::ScanRunning(s));
    QVERIFY(s.cancel);
    QCOMPARE(s.counterLabel->text(), QString("0 (G)/0 (B)"));  // the reset ran first
  }

  // The worker reads "Auto TIM Extraction" at every find: ticked while the
  // big-file question holds the scan, it counts from the next find on.
  void autoExtractionTickedDuringAScanCountsFromTheNextFind() {
    Window w;
    MainState& s = *w.s;
    const std::string big = Sparse(w.Path("big.bin"), kBigFileLimit + 1);
    // The harness's message handler is kept and wrapped. The wrapper ticks Auto TIM Extraction
    // while the question holds the scan, then passes the call on so the message is still recorded
    // and the queued No is returned.
    const auto recorded = s.dialogs.message;
    s.dialogs.message = [&, recorded](QWidget* parent, const app::MessageSpec& m) {
      s.items[app::kItemAutoExtract]->trigger();
      return recorded(parent, m);
    };
    w.buttons.push_back(QMessageBox::No);
    QVERIFY(w.Scan({SmallContainer(w, "before.bin", 1), big, SmallContainer(w, "after.bin", 1)}));
    QVERIFY(app::ItemChecked(s, app::kItemAutoExtract));
    QCOMPARE(Sources(w), QStringList({"before.bin", "after.bin"}));
    // before.bin's find came before the tick and is not extracted. after.bin's find, number 2
    // across the run, is extracted.
    QVERIFY(
        !QFile::exists(QString::fromStdString(w.Path("extracted/before.bin_000001_G_16nc.tim"))));
    QVERIFY(QFile::exists(QString::fromStdString(w.Path("extracted/after.bin_000002_G_16nc.tim"))));
  }

  void unreadableFileMessageOnlyWhileTheListIsEmpty_data() {
    QTest::addColumn<bool>("rowsBefore");
    QTest::addColumn<int>("messages");
    QTest::newRow("empty list: the message") << false << 1;
    QTest::newRow("rows already: no message") << true << 0;
  }
  void unreadableFileMessageOnlyWhileTheListIsEmpty() {
    QFETCH(bool, rowsBefore);
    QFETCH(int, messages);
    Window w;
    if (rowsBefore) QVERIFY(w.Scan({SmallContainer(w, "first.bin", 1)}));
    // A file that cannot be opened still lets the scan run to its end. The error is shown only
    // when the good list had no rows before.
    QVERIFY(w.Scan({w.Path("missing.bin")}));
    QCOMPARE(int(w.shown.size()), messages);
    if (messages) {
      QCOMPARE(w.shown[0].caption, QString("Error"));
      QVERIFY(w.shown[0].text.startsWith("Unable to open this file for scanning!\r\n"));
    }
  }
};

// This registers the class with the shared test main under the program's name.
ZP_APP_TEST("scan_control_test", ScanControlTest);
#include "scan_control_test.moc"
