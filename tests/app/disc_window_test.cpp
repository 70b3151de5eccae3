// Finds of disc images in the window: the "Disc File" column of the lists,
// shown only while a find of the list has one and sortable, the two Info
// rows at the end, the disc files in the "VRAM" tab, and CUE sheets chosen in the open dialog,
// dropped or named on the command line.
#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include "app/main_vram.h"
#include "app_test_main.h"
#include "core/file_io.h"
#include "support/disc_builder.h"
#include "view/vram.h"
#include "window_harness.h"

using namespace zp;
using namespace zp::test;

namespace {

// Writes a raw image of the sample disc under `name` in the window's folder and returns its path.
std::string WriteDisc(Window& w, const std::string& name) {
  const std::string path = w.Path(name);
  test::WriteBytes(path, test::BuildRawImage(test::BuildSampleDisc().logical));
  return path;
}

// A container with one 2x2 find of mode 2, returning the path it was written to.
std::string WriteLoose(Window& w) {
  TimContainer c;
  c.Add({.mode = 2, .width = 2, .height = 2, .data = Pattern(8)});
  return c.Write(w.Path("loose.bin"));
}

// Always writes Game.cue, so each test can hold only one sheet.
std::string WriteSheet(Window& w, const std::string& text) {
  const std::string path = w.Path("Game.cue");
  test::WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
  return path;
}

// The good list's sources without repeats, in the order they first appear.
QStringList Sources(const Window& w) {
  QStringList out;
  for (const std::string& s : w.s->lists.good.sources) out << QString::fromStdString(s);
  out.removeDuplicates();
  return out;
}

// The row of the good list whose Name starts with `number`.
int RowOf(const Window& w, const QString& number) {
  for (int r = 0; r < w.Rows(ListId::kGood); ++r)
    if (w.Cell(ListId::kGood, r, 0).startsWith(number)) return r;
  return -1;
}

// `fromEnd` counts back from the last row, so 1 is the last. A missing item gives an empty string.
QString InfoCell(const Window& w, int fromEnd, int column) {
  const QTableWidget* info = w.s->infoView;
  const QTableWidgetItem* item = info->item(info->rowCount() - fromEnd, column);
  return item ? item->text() : QString();
}

}  // namespace

class DiscWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void discFileColumnAppearsWithTheFirstDiscAndSorts() {
    Window w;
    QVERIFY(w.Scan({WriteLoose(w)}));
    // A loose file alone gives no Disc File column.
    QCOMPARE(w.List(ListId::kGood)->model()->columnCount(), 3);
    QCOMPARE(w.Rows(ListId::kGood), 1);

    // StartScan adds to the lists already shown, so the loose find stays and the rows go from 1 to
    // 6.
    w.s->scanList = {WriteDisc(w, "GAME.BIN")};
    app::StartScan(*w.s);
    QVERIFY(w.WaitForScan());
    QAbstractItemModel* m = w.List(ListId::kGood)->model();
    QCOMPARE(m->columnCount(), 4);
    QCOMPARE(m->headerData(3, Qt::Horizontal).toString(), QString("Disc File"));
    QCOMPARE(w.Rows(ListId::kGood), 6);
    const QStringList expected = {"",
                                  "(outside any file)",
                                  "\\DATA\\CHAR\\ZAK.BIN",
                                  "\\DATA\\CHAR\\ZAK.BIN",
                                  "\\DATA\\CHAR\\ZAK.BIN",
                                  "\\DATA\\CHAR\\ZAK.BIN"};
    // The loose find has an empty cell, and a disc find outside every file on the disc reads
    // "(outside any file)".
    for (int r = 0; r < 6; ++r) QCOMPARE(w.Cell(ListId::kGood, r, 3), expected[r]);

    // Sorted by disc file, the loose find keeps its place and the rows
    // still open their own finds.
    w.Open(ListId::kGood, 5);
    // Sorting by size first leaves the disc-file sort starting from a mixed order.
    w.ClickHeader(ListId::kGood, 1);  // by size, which mixes them
    w.ClickHeader(ListId::kGood, 3);
    QStringList column;
    for (int r = 0; r < 6; ++r) column << w.Cell(ListId::kGood, r, 3);
    QStringList sorted = column;
    // Case-insensitive, as the column's own sort is expected to be. The empty cell of the loose
    // find therefore comes first, which row 0's name confirms.
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
      return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    QCOMPARE(column, sorted);
    QCOMPARE(w.Cell(ListId::kGood, 0, 0), QString("000001_G_16nc"));

    // Closing everything takes the column away again.
    w.s->items[app::kItemCloseAll]->trigger();
    // Close All empties the lists, so the column count goes back to 3.
    QCOMPARE(m->columnCount(), 3);
  }

  void infoViewEndsWithTheDiscFileAndOffsetThenTheCheck() {
    Window w;
    QVERIFY(w.Scan({WriteLoose(w), WriteDisc(w, "GAME.BIN")}));
    struct Case {
      const char* row;
      const char* file;
      const char* hex;
      const char* value;
    };
    // Offsets are shown as hex in column 1 and decimal in column 2, for example 0x7F6 = 2038 and
    // 0x19C8 = 6600. A find that runs past its file's end gets a note, and one outside any file
    // gets neither value.
    const Case cases[] = {
        {"000002", "(outside any file)", "", ""},
        {"000004", "\\DATA\\CHAR\\ZAK.BIN", "000007F6", "2038"},
        {"000006", "\\DATA\\CHAR\\ZAK.BIN", "000019C8", "6600 (runs past the end of the file)"},
    };
    for (const Case& c : cases) {
      w.Open(ListId::kGood, RowOf(w, c.row));
      QCOMPARE(InfoCell(w, 3, 0), QString("Disc File"));
      QCOMPARE(InfoCell(w, 3, 2), QString(c.file));
      QCOMPARE(InfoCell(w, 2, 0), QString("Offset in File"));
      QCOMPARE(InfoCell(w, 2, 1), QString(c.hex));
      QCOMPARE(InfoCell(w, 2, 2), QString(c.value));
      QCOMPARE(InfoCell(w, 1, 0), QString("Check"));
      QCOMPARE(InfoCell(w, 1, 2), QString("OK"));
    }
    // A find of a file that is no disc image has neither row.
    w.Open(ListId::kGood, RowOf(w, "000001"));
    // Without the two disc rows, the last two rows are Image Data and Check.
    QCOMPARE(InfoCell(w, 2, 0), QString("Image Data"));
    QCOMPARE(InfoCell(w, 1, 0), QString("Check"));
  }

  void vramTabNamesTheDiscFiles() {
    Window w;
    MainState& s = *w.s;
    QVERIFY(w.Scan({WriteDisc(w, "GAME.BIN")}));
    // The tab is found by its text, not by a fixed index.
    for (int i = 0; i < s.viewTabs->count(); ++i)
      if (s.viewTabs->tabText(i) == QStringLiteral("VRAM")) s.viewTabs->setCurrentIndex(i);
    // Building the picture may take time, so the test waits up to 60 seconds for a finished one.
    QVERIFY(QTest::qWaitFor(
        [&s] { return app::VramPictureOnView(s) != nullptr && !app::VramBuilding(s); }, 60000));
    const VramPicture& p = *app::VramPictureOnView(s);
    // One placement per good-list row.
    QCOMPARE(int(p.placements.size()), w.Rows(ListId::kGood));
    // Every placement names the disc file its row names.
    for (const VramPlacement& pl : p.placements) {
      // The first six characters of a placement's name are its row's number.
      const int row = RowOf(w, QString::fromStdString(pl.name).left(6));
      QVERIFY(row >= 0);
      QCOMPARE(QString::fromStdString(pl.discFile), w.Cell(ListId::kGood, row, 3));
    }
    // The hover text too, for the topmost find under the mouse.
    auto* view = s.window->findChild<QWidget*>(QStringLiteral("vramView"));
    auto* readout = s.window->findChild<QLabel*>(QStringLiteral("vramReadout"));
    QVERIFY(view && readout);
    // The view sits in the viewport of the tab's scroll area.
    auto* area = qobject_cast<QScrollArea*>(view->parentWidget()->parentWidget());
    QVERIFY(area);
    int named = 0;
    for (size_t i = 0; i < p.placements.size(); ++i) {
      const VramPlacement& pl = p.placements[i];
      // VramFindsAt lists the finds under a point with the topmost last. Only placements that are
      // topmost at their own corner are hovered, and empty ones are skipped first, so back() is
      // never taken from an empty list.
      const std::vector<size_t> under = VramFindsAt(p, pl.imageShown.x, pl.imageShown.y);
      if (pl.imageShown.empty() || under.back() != i) continue;
      const QPoint at(int(pl.imageShown.x), int(pl.imageShown.y));
      // Scrolls the point into view so the mouse move lands on the view.
      area->ensureVisible(at.x(), at.y());
      QTest::mouseMove(view, at);
      QVERIFY2(readout->text().endsWith(QString::fromStdString(pl.name + " " + pl.discFile)),
               qPrintable(QString::fromStdString(pl.name + " " + pl.discFile) + " / " +
                          readout->text()));
      ++named;
    }
    // Guards against a picture in which no placement could be hovered.
    QVERIFY(named > 0);
  }

  void cueSheetsAreScannedAsTheirBinFiles() {
    Window w;
    const std::string bin = WriteDisc(w, "GAME.BIN");
    // The sheet names the BIN in lower case, with CRLF line ends, and the scan is still expected
    // to read GAME.BIN.
    const std::string sheet = WriteSheet(w,
                                         "FILE \"game.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n"
                                         "    INDEX 01 00:00:00\r\n");
    const QStringList expected = {QString::fromStdString(bin)};

    // The harness answers the next open dialog with this path.
    w.files.push_back(QString::fromStdString(sheet));
    w.s->items[app::kItemScanFile]->trigger();
    QVERIFY(w.WaitForScan());
    QCOMPARE(Sources(w), expected);
    // The open dialog offered CUE sheets among its filters.
    QVERIFY(w.fileSpecs.back().filter.contains("CUE sheets (*.cue)"));
    // Five rows: the disc alone, without the loose find the other tests add.
    QCOMPARE(w.Rows(ListId::kGood), 5);

    w.s->items[app::kItemCloseAll]->trigger();
    // The same sheet is then dropped and named on the command line, each after Close All, and each
    // must scan the BIN.
    app::OnFilesDropped(*w.s, {QString::fromStdString(sheet)});
    QVERIFY(w.WaitForScan());
    QCOMPARE(Sources(w), expected);

    w.s->items[app::kItemCloseAll]->trigger();
    app::ScanNamedFile(*w.s, QString::fromStdString(sheet));
    QVERIFY(w.WaitForScan());
    QCOMPARE(Sources(w), expected);
    QCOMPARE(w.Count("Error"), 0);
  }

  void aSheetThatCannotBeUsedIsAnError() {
    Window w;
    WriteDisc(w, "GAME.BIN");
    const std::string sheet = WriteSheet(w,
                                         "FILE GAME.BIN BINARY\nTRACK 01 MODE2/2352\n"
                                         "FILE \"Track 2.bin\" BINARY\nTRACK 02 AUDIO\n");
    app::OnFilesDropped(*w.s, {QString::fromStdString(sheet)});
    QVERIFY(w.WaitForScan());
    QCOMPARE(w.Count("Error"), 1);
    QVERIFY(w.shown.back().text.contains("line 3: no file \"Track 2.bin\""));
    QCOMPARE(w.Rows(ListId::kGood), 0);
    QVERIFY(!app::ScanRunning(*w.s));
  }
};

// Runs in a QApplication, since the window needs widgets.
ZP_APP_TEST("disc_window_test", DiscWindowTest);
#include "disc_window_test.moc"
