// The window as a user meets it: scroll bars only for a picture larger than
// the view, tooltips only for cut-off cells, long names that keep the tabs
// and the file name in sight, the selection kept over a sort, the window
// raised by a file handed to it, hand-overs served only once the work
// folder is settled, and the order of a folder scan.
#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolTip>

#include "app/shell_commands.h"
#include "app/startup.h"
#include "app/widgets.h"
#include "app_test_main.h"
#include "window_harness.h"

using namespace zp;
using namespace zp::test;

namespace {

bool ScrollBarsShown(const MainState& s) {
  return s.scrollArea->horizontalScrollBar()->isVisible() ||
         s.scrollArea->verticalScrollBar()->isVisible();
}

// A tooltip request on a cell of a list, as the mouse resting there makes it.
QString TipOfCell(QTableView* view, const QModelIndex& index) {
  QToolTip::hideText();
  const QPoint at = view->visualRect(index).center();
  QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
  QCoreApplication::sendEvent(view->viewport(), &help);
  return QToolTip::isVisible() ? QToolTip::text() : QString();
}

}  // namespace

class WindowUseTest : public QObject {
  Q_OBJECT

 private slots:
  void scrollBarsOnlyForAPictureLargerThanTheView() {
    Window w;
    MainState& s = *w.s;
    QTRY_VERIFY(!ScrollBarsShown(s));  // at start

    test::WriteBytes(w.Path("none.bin"), std::vector<uint8_t>(256, 0));
    QVERIFY(w.Scan({w.Path("none.bin")}));
    QTRY_VERIFY(!ScrollBarsShown(s));  // after a scan without finds

    TimContainer c;
    c.Add({.mode = 2, .width = 200, .height = 150, .data = Pattern(200 * 150 * 2)});
    c.Add({.mode = 4, .width = 2, .height = 2});
    QVERIFY(w.Scan({c.Write(w.Path("big.bin"))}));
    QCOMPARE(s.selectedIndex, size_t(0));  // the first find with a picture
    QTRY_VERIFY(!ScrollBarsShown(s));      // fitted to the view

    w.Open(ListId::kGood, 1);
    QTRY_VERIFY(!ScrollBarsShown(s));  // a mixed find has no picture
    w.Open(ListId::kGood, 0);
    QTRY_VERIFY(!ScrollBarsShown(s));  // fitted to the view
    const int zoom400 = s.zoomSelector->findText("400%");
    s.zoomSelector->setCurrentIndex(zoom400);
    emit s.zoomSelector->activated(zoom400);
    QTRY_VERIFY(s.scrollArea->horizontalScrollBar()->isVisible());
    QTRY_VERIFY(s.scrollArea->verticalScrollBar()->isVisible());

    w.Open(ListId::kGood, 1);
    QTRY_VERIFY(!ScrollBarsShown(s));  // a mixed find has no picture
    w.Open(ListId::kGood, 0);
    QTRY_VERIFY(ScrollBarsShown(s));
    s.items[app::kItemCloseAll]->trigger();
    QTRY_VERIFY(!ScrollBarsShown(s));
  }

  void aCellHasATooltipOnlyWhenItsTextIsCutOff() {
    Window w;
    TimContainer c;
    c.Add({.mode = 2, .width = 3, .height = 2});
    QVERIFY(w.Scan({c.Write(w.Path("one.bin"))}));
    QTableView* view = w.List(ListId::kGood);
    const QModelIndex name = view->model()->index(0, 0);
    QVERIFY(!app::CellTextCutOff(view, name));
    QCOMPARE(TipOfCell(view, name), QString());
    QCOMPARE(TipOfCell(view, view->model()->index(0, 2)), QString());

    view->horizontalHeader()->resizeSection(0, 40);
    QVERIFY(app::CellTextCutOff(view, name));
    QCOMPARE(TipOfCell(view, name), QString("000001_G_16nc"));
    QToolTip::hideText();
  }

  // The Info view's cells do the same (the Check text above all), and
  // "Wrap Long Cells" in its context menu shows them whole, on more lines.
  void anInfoCellCutOffHasItsTooltipAndWrapsOnDemand() {
    Window w;
    MainState& s = *w.s;
    TimContainer c;
    c.Add({.mode = 2, .width = 3, .height = 2, .imageLengthDelta = 1});
    QVERIFY(w.Scan({c.Write(w.Path("bad.bin"))}));
    s.viewTabs->setCurrentWidget(s.infoPage);
    QTableWidget* info = s.infoView;
    const int check = info->rowCount() - 1;
    QCOMPARE(info->item(check, 0)->text(), QString("Check"));
    const QString full = info->item(check, 2)->text();
    QVERIFY(full.startsWith("image block length"));
    info->horizontalHeader()->resizeSection(2, 60);
    const QModelIndex cell = info->model()->index(check, 2);
    QVERIFY(app::CellTextCutOff(info, cell));
    QCOMPARE(TipOfCell(info, cell), full);
    QToolTip::hideText();

    const int oneLine = info->rowHeight(check);
    QAction* wrap = nullptr;
    for (QAction* a : info->actions())
      if (a->text() == "&Wrap Long Cells") wrap = a;
    QVERIFY(wrap);
    QCOMPARE(info->contextMenuPolicy(), Qt::ActionsContextMenu);
    wrap->trigger();
    QTRY_VERIFY(info->rowHeight(check) >= 2 * oneLine);
    wrap->trigger();
    QTRY_COMPARE(info->rowHeight(check), oneLine);
  }

  void aLongFileNameKeepsTheTabsAndItsEndInSight() {
    Window w;
    MainState& s = *w.s;
    const std::string longName = std::string(160, 'n') + "_end.bin";
    TimContainer c;
    c.Add({.mode = 2, .width = 3, .height = 2});
    const std::string path = c.Write(w.Path(longName));
    QVERIFY(w.Scan({path}));

    QTabBar* tabs = s.viewTabs->tabBar();
    const QString caption = QString("#1: %1").arg(longName.c_str());
    const QString shown = tabs->tabText(1);
    QVERIFY2(shown != caption && shown.contains(QChar(0x2026)), qPrintable(shown));
    QVERIFY(shown.startsWith("#1: nnn"));
    QVERIFY(shown.endsWith("_end.bin"));
    QCOMPARE(tabs->tabToolTip(1), caption);
    // Every tab fits: the "CLUT" tab is not pushed out of sight.
    QVERIFY(tabs->tabRect(2).right() <= s.viewTabs->width());

    const QString status = s.statusText->text();
    QVERIFY2(status.startsWith(QString("Current File: \"") + QChar(0x2026)), qPrintable(status));
    QVERIFY(status.endsWith(QString("_end.bin\"")));
    QVERIFY(s.statusText->fontMetrics().horizontalAdvance(status) <=
            s.statusText->contentsRect().width());
    QCOMPARE(s.statusText->toolTip(), QString("Current File: \"%1\"").arg(path.c_str()));

    // Close All gives the short captions back, without tooltips.
    s.items[app::kItemCloseAll]->trigger();
    QCOMPARE(tabs->tabText(1), QString("Image"));
    QCOMPARE(tabs->tabToolTip(1), QString());
    QCOMPARE(s.statusText->text(), QString("No File Opened..."));
    QCOMPARE(s.statusText->toolTip(), QString());
  }

  void aSortKeepsTheSelectedFindSelectedAndInView() {
    Window w;
    MainState& s = *w.s;
    TimContainer c;
    for (int i = 0; i < 200; ++i) c.Add({.mode = 2, .width = uint16_t(1 + (i * 37) % 200)});
    QVERIFY(w.Scan({c.Write(w.Path("many.bin"))}));
    QTableView* view = w.List(ListId::kGood);
    w.ClickRow(ListId::kGood, 10);
    QCOMPARE(s.selectedIndex, size_t(10));
    for (int column : {1, 1, 2, 0}) {
      w.ClickHeader(ListId::kGood, column);
      const int row = w.SelectedRow(ListId::kGood);
      QVERIFY2(row >= 0, qPrintable(QString::number(column)));
      QCOMPARE(w.Cell(ListId::kGood, row, 0), QString("000011_G_16nc"));
      QVERIFY(view->viewport()->rect().contains(view->visualRect(view->model()->index(row, 0))));
    }
    QCOMPARE(s.selectedIndex, size_t(10));
  }

  void aFileHandedOverOrDroppedRaisesTheWindow() {
    Window w;
    MainState& s = *w.s;
    TimContainer c;
    c.Add({.mode = 2, .width = 3, .height = 2});
    const QString file = QString::fromStdString(c.Write(w.Path("handed.bin")));
    QWidget other;
    other.resize(200, 200);
    other.show();
    const auto putBehind = [&] {
      other.raise();
      other.activateWindow();
      return QTest::qWaitFor([&] { return other.isActiveWindow(); }, 5000);
    };

    QVERIFY(putBehind());
    app::OnHandOver(s, {});  // no file: nothing visible happens
    app::OnHandOver(s, {QString::fromStdString(w.work)});
    QTest::qWait(50);
    QVERIFY(other.isActiveWindow());

    app::OnHandOver(s, {file});
    QTRY_VERIFY(s.window->isActiveWindow());
    QVERIFY(w.WaitForScan());

    QVERIFY(putBehind());
    s.window->showMinimized();
    app::OnFilesDropped(s, {file});
    QTRY_VERIFY(s.window->isActiveWindow());
    QVERIFY(!s.window->isMinimized());
    QVERIFY(w.WaitForScan());
    QCOMPARE(w.Rows(ListId::kGood), 2);
  }

  void secondStartsAreServedOnlyOnceTheWorkFolderIsSettled() {
    Window w;
    MainState& s = *w.s;
    test::WriteBytes(w.Path("blocker"), {1});
    QDir().mkpath(QString::fromStdString(w.Path("bin")));
    bool listening = false;
    bool listeningDuringTheBox = false;
    const auto recorded = s.dialogs.message;
    s.dialogs.message = [&, recorded](QWidget* parent, const app::MessageSpec& m) {
      listeningDuringTheBox = listening;
      return recorded(parent, m);
    };
    // The documents folder lies below a file: the work folder cannot be made.
    QVERIFY(!app::RunStartupStep(s, w.Path("bin/zorbitp"), w.Path("blocker/docs"), {},
                                 [&] { listening = true; }));
    QCOMPARE(w.Count("Error"), 1);
    QVERIFY(!listeningDuringTheBox);
    QVERIFY(!listening);

    TimContainer c;
    c.Add({.mode = 2, .width = 3, .height = 2});
    const QString named = QString::fromStdString(c.Write(w.Path("named.bin")));
    std::string workWhenListening;
    bool scanningWhenListening = true;
    QVERIFY(app::RunStartupStep(s, w.Path("bin/zorbitp"), w.Path("docs"), {named}, [&] {
      workWhenListening = s.workFolder;
      scanningWhenListening = app::ScanRunning(s);
    }));
    QCOMPARE(workWhenListening, w.Path("docs/ZorbitPlus/"));
    QVERIFY(!scanningWhenListening);
    QVERIFY(w.WaitForScan());
    QCOMPARE(w.Rows(ListId::kGood), 1);
  }

  // A file handed to the program at start-up (as a file manager does) is
  // scanned under the stored settings: Auto TIM Extraction counts for it.
  void aFileNamedAtStartUpIsScannedUnderTheStoredSettings() {
    Window w;
    MainState& s = *w.s;
    app::InstallShellCommands(s, w.Path("bin/zorbitp"));
    QDir().mkpath(QString::fromStdString(w.Path("docs/ZorbitPlus")));
    const std::string ini = "[Main]\r\nExtractTims=1\r\n";
    test::WriteBytes(w.Path("docs/ZorbitPlus/zorbitp.ini"), {ini.begin(), ini.end()});
    TimContainer c;
    c.Add({.mode = 2, .width = 3, .height = 2});
    const QString named = QString::fromStdString(c.Write(w.Path("named.bin")));
    QVERIFY(app::RunStartupStep(s, w.Path("bin/zorbitp"), w.Path("docs"), {named}));
    QVERIFY(w.WaitForScan());
    QCOMPARE(w.Rows(ListId::kGood), 1);
    QVERIFY(app::ItemChecked(s, app::kItemAutoExtract));
    QVERIFY(QDir(QString::fromStdString(w.Path("docs/ZorbitPlus/extracted")))
                .entryList(QDir::Files)
                .size() == 1);
    // After the scan the whole "&File" drop-down is back.
    QVERIFY(s.items[app::kItemScanFile]->isEnabled());
    QVERIFY(s.items[app::kItemCloseAll]->isEnabled());
  }

  void aFolderScanOrdersNamesEqualButForCaseBySizeThenTime() {
    Window w;
    MainState& s = *w.s;
    const std::string folder = w.Path("tree");
    QDir().mkpath(QString::fromStdString(folder));
    const auto put = [&](const char* name, int finds) {
      TimContainer c;
      for (int i = 0; i < finds; ++i) c.Add({.mode = 2, .width = 3, .height = 2});
      c.Write(folder + "/" + name);
    };
    put("A.bin", 2);  // larger than a.BIN
    put("a.BIN", 1);
    put("b.bin", 1);
    ::usleep(30000);  // file times tick in steps of a few milliseconds
    put("B.bin", 1);
    w.folders.push_back(QString::fromStdString(folder));
    s.items[app::kItemScanDirectory]->trigger();
    QVERIFY(w.WaitForScan());
    std::vector<std::string> order;
    for (const std::string& source : s.lists.good.sources) {
      const std::string name = source.substr(source.rfind('/') + 1);
      if (order.empty() || order.back() != name) order.push_back(name);
    }
    QCOMPARE(order, (std::vector<std::string>{"a.BIN", "A.bin", "b.bin", "B.bin"}));
  }
};

ZP_APP_TEST("window_use_test", WindowUseTest);
#include "window_use_test.moc"
