// The main window driven headless: its start-up state, a scan and its rows,
// opening finds of every kind, sorting, search, the image view controls and
// the Close All reset.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableWidget>

#include "app/strings.h"
#include "app/widgets.h"
#include "app_test_main.h"
#include "window_harness.h"

using namespace zp;
using namespace zp::test;

namespace {

// One of every kind, and a bad find. Row names, sizes and resolutions in
// the order the scan lists them.
struct KindCase {
  // Text of column 0 in the good list: a six-digit number counting the list's finds in scan order,
  // G for the good list, then the kind.
  const char* name;
  // Column 1: the find's byte count in six hex digits. For 4c, the sum 8 + (12 + 2 × 16 × 2) + (12
  // + 16) gives 112, shown as 000070.
  const char* size;
  // Column 2: width in pixels x height. Spec widths count 16-bit units, so 2 units in 4-bit mode
  // make 8 pixels. In 24-bit mode, 3 units hold 48 bits, which is 2 pixels.
  const char* resolution;
  // Handed to BuildTim unchanged. Modes 8 to 11 carry a CLUT, modes 0 to 3 do not, and mode 4 is
  // the mixed kind.
  TimSpec spec;
};

// Built anew on each call. Its order is the scan's order, so index r is both the row and the
// offset index in the tests below.
std::vector<KindCase> EveryKind() {
  return {
      {"000001_G_4c",
       "000070",
       "8x4",
       {.mode = 8,
        .clutColours = 16,
        .clutCount = 2,
        .clut = {0x001F, 0x03E0, 0x7C00, 0x7FFF},
        .width = 2,
        .height = 4,
        .data = Pattern(16)}},
      {"000002_G_8c",
       "000230",
       "8x2",
       {.mode = 9,
        .clutColours = 256,
        .clutCount = 1,
        .clut = {0x001F, 0x03E0},
        .width = 4,
        .height = 2,
        .data = Pattern(16)}},
      {"000003_G_16nc",
       "000020",
       "3x2",
       {.mode = 2, .width = 3, .height = 2, .data = {0xFF, 0x7F, 0x00, 0x80, 0x1F, 0x00}}},
      {"000004_G_24nc", "000020", "2x2", {.mode = 3, .width = 3, .height = 2, .data = Pattern(12)}},
      {"000005_G_4nc", "00001C", "8x2", {.mode = 0, .width = 2, .height = 2, .data = Pattern(8)}},
      {"000006_G_8nc", "00001C", "4x2", {.mode = 1, .width = 2, .height = 2, .data = Pattern(8)}},
      {"000007_G_16c",
       "000048",
       "2x2",
       {.mode = 10,
        .clutColours = 16,
        .clutCount = 1,
        .width = 2,
        .height = 2,
        .data = Pattern(8)}},
      {"000008_G_24c",
       "00004C",
       "2x2",
       {.mode = 11,
        .clutColours = 16,
        .clutCount = 1,
        .width = 3,
        .height = 2,
        .data = Pattern(12)}},
      {"000009_G_Mix04", "00001C", "2x2", {.mode = 4, .width = 2, .height = 2}},
  };
}

// Differs from a good 16-bit spec only by imageLengthDelta. The scan lists it in the bad list as
// 000001_B_16nc.
const TimSpec kBad16 = {.mode = 2, .width = 3, .height = 2, .imageLengthDelta = 1};

// Writes the nine good finds, then the bad one, to kinds.bin. Each TIM starts at least 16 zero
// bytes after the last one, rounded up to 16. The first TIM starts at 16 and its 112 bytes end at
// 128, so the second starts at 144.
std::string WriteEveryKind(Window& w, TimContainer* out = nullptr) {
  TimContainer c;
  for (const KindCase& k : EveryKind()) c.Add(k.spec);
  c.Add(kBad16);
  // Write pads only a copy of the bytes, so the copied offsets are the ones in the file.
  if (out) *out = c;
  return c.Write(w.Path("kinds.bin"));
}

// `count` 16-bit finds of 1 x 1 unit.
std::string WriteTinyFinds(Window& w, int count) {
  TimContainer c;
  // Names run from 000001 to `count` in the order they are added.
  for (int i = 0; i < count; ++i) c.Add({.mode = 2, .data = {0x1F, 0x00}});
  // The count is in the file name, so two calls in one window write two files.
  return c.Write(w.Path("tiny" + std::to_string(count) + ".bin"));
}

}  // namespace

// Every slot builds its own Window, so each test starts from a fresh main window and an empty work
// folder.
class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  void startUpState() {
    Window w;
    MainState& s = *w.s;
    // Menu items by index that need no open file. Items in the next loop wait for an open find;
    // they turn on when one opens and off again after Close All.
    for (int item : {0, 1, 2, 5, 6, 13, 17, 18, 19, 21, 23, 25, 26, 27, 28, 30}) {
      QVERIFY2(w.ItemEnabled(item), qPrintable(QString::number(item)));
    }
    for (int item : {4, 7, 8, 9, 10, 12, 15, 16}) {
      QVERIFY2(!w.ItemEnabled(item), qPrintable(QString::number(item)));
    }
    QVERIFY(app::ItemChecked(s, app::kItemCheckAssociation));
    QVERIFY(app::ItemChecked(s, app::kItemCreateBackup));
    QVERIFY(!app::ItemChecked(s, app::kItemAutoExtract));
    QCOMPARE(s.items[1]->text(), QString("&Scan File...\tCtrl+S"));
    QCOMPARE(s.items[9]->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I));
    QCOMPARE(s.items[5]->shortcut(), QKeySequence(Qt::ALT | Qt::Key_F4));

    // These controls act on an open find, so they start disabled.
    for (QWidget* disabled :
         std::initializer_list<QWidget*>{s.stopButton, s.valueField, s.saveChangesButton,
                                         s.bitDepthSelector, s.randomCheck, s.genPaletteButton}) {
      QVERIFY2(!disabled->isEnabled(), disabled->metaObject()->className());
    }
    // The harness has already shown and exposed the window, so a false isVisible here means these
    // widgets are hidden in their own right.
    QVERIFY(!s.imageControl->isVisible());
    QVERIFY(!s.clutView->isVisible());
    QCOMPARE(s.window->windowTitle(), QString("Zorbit+"));
    QCOMPARE(s.statusText->text(), QString("No File Opened..."));
    QCOMPARE(s.counterLabel->text(), QString("0 (G)/0 (B)"));
    // Ten hex digits of the open find's offset; all zeros while nothing is open.
    QCOMPARE(s.statusField->text(), QString("0000000000"));
    QCOMPARE(s.viewTabs->currentWidget(), s.imagePage);
    QCOMPARE(s.listTabs->currentIndex(), 0);
    QCOMPARE(s.zoomSelector->currentText(), QString("Stretch"));
    QCOMPARE(s.bitDepthSelector->currentText(), QString("Real"));
    QCOMPARE(s.clutIndexLabel->text(), QString("Index (0):"));
    // Takes the first tab widget under the central widget, which is the list tabs.
    QCOMPARE(s.window->centralWidget()->findChild<QTabWidget*>()->tabText(0), QString("Good TIMs"));
  }

  void scanListsEveryFindAndOpensTheFirstWithAPicture() {
    Window w;
    MainState& s = *w.s;
    TimContainer c;
    // c gets the offsets the finds were written at, so the rows can be checked against them.
    const std::string path = WriteEveryKind(w, &c);
    QVERIFY(w.Scan({path}));

    const std::vector<KindCase> kinds = EveryKind();
    QCOMPARE(w.Rows(ListId::kGood), int(kinds.size()));
    for (int r = 0; r < int(kinds.size()); ++r) {
      QCOMPARE(w.Cell(ListId::kGood, r, 0), QString(kinds[size_t(r)].name));
      QCOMPARE(w.Cell(ListId::kGood, r, 1), QString(kinds[size_t(r)].size));
      QCOMPARE(w.Cell(ListId::kGood, r, 2), QString(kinds[size_t(r)].resolution));
      // Each row keeps the offset and source path of its find; index r pairs row r with the r-th
      // TIM written.
      QCOMPARE(s.lists.good.offsets[size_t(r)], c.offsets[size_t(r)]);
      QCOMPARE(s.lists.good.sources[size_t(r)], path);
    }
    // The bad list numbers its finds from 1 on its own.
    QCOMPARE(w.Cell(ListId::kBad, 0, 0), QString("000001_B_16nc"));
    QCOMPARE(s.counterLabel->text(), QString("9 (G)/1 (B)"));
    // A clean scan shows no message box.
    QVERIFY(w.shown.empty());

    // The first find with a picture is selected and opened.
    QCOMPARE(w.SelectedRow(ListId::kGood), 0);
    QCOMPARE(s.selectedIndex, size_t(0));
    QVERIFY(s.entry.decoded());
    // Tab 1 is named after the 1-based number of the open find and the file name without its
    // folder.
    QCOMPARE(s.viewTabs->tabText(1), QString("#1: kinds.bin"));
    // Offset as 10 uppercase hex digits, zero-padded. An offset of 144 shows as 0000000090.
    QCOMPARE(s.statusField->text(),
             QString("%1").arg(c.offsets[0], 10, 16, QLatin1Char('0')).toUpper());
    QVERIFY(w.ItemEnabled(app::kItemFile));
    QVERIFY(w.ItemEnabled(app::kItemCloseAll));
    QVERIFY(!s.stopButton->isEnabled());
    QVERIFY(s.listViews[0]->isEnabled());
    // The scan empties the list of paths it was given.
    QVERIFY(s.scanList.empty());

    // A second scan of the unchanged file comes from its results file and
    // continues the numbers; its own first find is opened.
    QVERIFY(w.Scan({path}));
    // The rows of the first scan are kept and the new ones are appended. The second 4c find is at
    // row 9, numbered 10, and the counts double.
    QCOMPARE(w.Cell(ListId::kGood, 9, 0), QString("000010_G_4c"));
    QCOMPARE(s.counterLabel->text(), QString("18 (G)/2 (B)"));
    QCOMPARE(w.SelectedRow(ListId::kGood), 9);
    QCOMPARE(s.viewTabs->tabText(1), QString("#10: kinds.bin"));
  }

  // After a scan the scan's first find that has a picture is opened (a
  // mixed find has none), in the good list before the bad; only finds
  // without one: the first of them.
  void endOfScanOpensTheFirstFindWithAPicture_data() {
    // Row data: which list ends up shown and which row in it is selected and opened.
    QTest::addColumn<QList<int>>("modes");  // of the finds, in order; -1: a bad one
    // 0 for the good list and 1 for the bad, used both as a tab index and cast to ListId.
    QTest::addColumn<int>("list");
    QTest::addColumn<int>("selected");
    QTest::newRow("five 16-bit finds: the first") << QList<int>{2, 2, 2, 2, 2} << 0 << 0;
    // The mixed find at row 0 is passed over, so row 1 opens.
    QTest::newRow("a mixed find first: the next") << QList<int>{4, 2, 2} << 0 << 1;
    QTest::newRow("only mixed finds: the first") << QList<int>{4, 4} << 0 << 0;
    // With no good find, the bad list's tab is shown and its first row opens.
    QTest::newRow("only a bad find: that one") << QList<int>{-1} << 1 << 0;
  }
  void endOfScanOpensTheFirstFindWithAPicture() {
    QFETCH(QList<int>, modes);
    QFETCH(int, list);
    QFETCH(int, selected);
    Window w;
    TimContainer c;
    for (int mode : modes) {
      // -1 marks a bad find, 4 a mixed one, and any other value a one-unit find of that mode.
      if (mode < 0)
        c.Add(kBad16);
      else if (mode == 4)
        c.Add({.mode = 4, .width = 2, .height = 2});
      else
        c.Add({.mode = uint8_t(mode), .data = {0x1F, 0x00}});
    }
    QVERIFY(w.Scan({c.Write(w.Path("finds.bin"))}));
    QCOMPARE(w.s->listTabs->currentIndex(), list);
    QCOMPARE(w.SelectedRow(ListId(list)), selected);
    QCOMPARE(w.s->selectedIndex, size_t(selected));
    // A mixed find leaves tab 1 as "Image". Any other find names it by number, bad finds included:
    // {4, 2, 2} selects row 1 and gives "#2: finds.bin".
    QCOMPARE(w.s->viewTabs->tabText(1),
             modes[selected] == 4 ? QString("Image") : QString("#%1: finds.bin").arg(selected + 1));
  }

  // Covers rows 0 to 7; the mixed find at row 8 and the bad find are left out.
  void openingEachKind_data() {
    QTest::addColumn<int>("row");
    // Finds with a CLUT show 8 more Info rows than those without: 27 against 19.
    QTest::addColumn<int>("infoRows");
    QTest::addColumn<QString>("mode");
    // Only the 4c find, which has two CLUTs, gets the bracketed tab name.
    QTest::addColumn<QString>("clutTab");
    // Random starts checked only for the 4- and 8-bit kinds without a CLUT. It can be used on all
    // 4- and 8-bit kinds and never on 16- or 24-bit ones.
    QTest::addColumn<bool>("randomChecked");
    QTest::addColumn<bool>("randomEnabled");
    // The CLUT selector holds one entry per CLUT; the index label repeats that count.
    QTest::addColumn<int>("clutItems");
    QTest::newRow("4c") << 0 << 27 << "4-bit (with CLUT)"
                        << "CLUT [1]" << false << true << 2;
    QTest::newRow("8c") << 1 << 27 << "8-bit (with CLUT)"
                        << "CLUT" << false << true << 1;
    QTest::newRow("16nc") << 2 << 19 << "16-bit (without CLUT)"
                          << "CLUT" << false << false << 0;
    QTest::newRow("24nc") << 3 << 19 << "24-bit (without CLUT)"
                          << "CLUT" << false << false << 0;
    QTest::newRow("4nc") << 4 << 19 << "4-bit (without CLUT)"
                         << "CLUT" << true << true << 0;
    QTest::newRow("8nc") << 5 << 19 << "8-bit (without CLUT)"
                         << "CLUT" << true << true << 0;
    QTest::newRow("16c") << 6 << 27 << "16-bit (with CLUT)"
                         << "CLUT" << false << false << 1;
    QTest::newRow("24c") << 7 << 27 << "24-bit (with CLUT)"
                         << "CLUT" << false << false << 1;
  }
  void openingEachKind() {
    QFETCH(int, row);
    QFETCH(int, infoRows);
    QFETCH(QString, mode);
    QFETCH(QString, clutTab);
    QFETCH(bool, randomChecked);
    QFETCH(bool, randomEnabled);
    QFETCH(int, clutItems);
    Window w;
    MainState& s = *w.s;
    const std::string path = WriteEveryKind(w);
    QVERIFY(w.Scan({path}));
    w.ClickRow(ListId::kGood, row);

    QCOMPARE(s.selectedIndex, size_t(row));
    QCOMPARE(s.infoView->rowCount(), infoRows);
    // Info row 5 is the mode. Column 1 holds its byte in hex and column 2 its description.
    QCOMPARE(s.infoView->item(5, 0)->text(), QString("BPP"));
    QCOMPARE(s.infoView->item(5, 2)->text(), mode);
    QCOMPARE(s.infoView->item(infoRows - 1, 0)->text(), QString("Check"));
    QCOMPARE(s.infoView->item(infoRows - 1, 2)->text(), QString("OK"));
    QCOMPARE(s.viewTabs->tabText(2), clutTab);
    QCOMPARE(s.viewTabs->tabText(1), QString("#%1: kinds.bin").arg(row + 1));
    QCOMPARE(s.randomCheck->isChecked(), randomChecked);
    QCOMPARE(s.randomCheck->isEnabled(), randomEnabled);
    QCOMPARE(s.clutSelector->count(), clutItems);
    QCOMPARE(s.clutIndexLabel->text(), QString("Index (%1):").arg(clutItems));
    QCOMPARE(s.statusText->text(), QString("Current File: \"%1\"").arg(path.c_str()));
    QVERIFY(s.imageControl->isVisible());
    // The items that were disabled at start-up are all enabled once a find is open.
    for (int item : {7, 8, 9, 10, 12, 15, 16, 4}) QVERIFY(w.ItemEnabled(item));
    QVERIFY(s.bitDepthSelector->isEnabled());

    // Kinds without a CLUT of their own are shown through a palette file,
    // made on first use.
    const bool paletteFile = UsesPaletteFile(s.entry.header.kind);
    // Each data row uses a fresh work folder, so at most the palette file of this one find is
    // there.
    const QString palettes = QString::fromStdString(w.work) + "palettes";
    QCOMPARE(QDir(palettes).entryList({"*_pal.bmp"}).size(), paletteFile ? 1 : 0);

    // The image control follows the zoom; the picture is kept.
    const QSize natural(s.entry.header.widthPixels, s.entry.header.imageHeight);
    // A zoom must not replace the rendered buffer; a changed data pointer would show that it was
    // rebuilt.
    const uint32_t* pixels = s.rendered.display.pixels.data();
    const struct {
      int index;
      int num;
      int den;
    } zooms[] = {{0, 1, 1}, {1, 3, 2}, {2, 2, 1}, {3, 5, 2}, {4, 3, 1}, {5, 7, 2}, {6, 4, 1}};
    for (const auto& z : zooms) {
      s.zoomSelector->setCurrentIndex(z.index);
      // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the test
      // emits it by hand.
      emit s.zoomSelector->activated(z.index);
      QCOMPARE(s.imageControl->size(),
               QSize(z.num * natural.width() / z.den, z.num * natural.height() / z.den));
      QCOMPARE(s.rendered.display.pixels.data(), pixels);
    }
    s.zoomSelector->setCurrentIndex(7);
    emit s.zoomSelector->activated(7);
    const QSize client = s.scrollArea->maximumViewportSize();
    const QSize fitted = s.imageControl->size();
    // The fitted control meets the viewport less 15 pixels on one side and stays within it on
    // both.
    QVERIFY(fitted.width() == client.width() - 15 || fitted.height() == client.height() - 15);
    QVERIFY(fitted.width() <= client.width() - 15 && fitted.height() <= client.height() - 15);
  }

  void sortingThenOpeningOpensTheFindNamedInTheRow() {
    Window w;
    MainState& s = *w.s;
    TimContainer c;
    // Size grows with width, so sorting by size orders the names by width. 000002 has width 1 and
    // 000001 has width 5.
    for (uint16_t width : {5, 1, 3, 2, 4}) c.Add({.mode = 2, .width = width, .height = 1});
    QVERIFY(w.Scan({c.Write(w.Path("sizes.bin"))}));

    const auto names = [&w] {
      QStringList n;
      // Only the six-digit number is compared.
      for (int r = 0; r < w.Rows(ListId::kGood); ++r) n << w.Cell(ListId::kGood, r, 0).left(6);
      return n.join(' ');
    };
    const struct {
      int column;
      const char* order;
    } clicks[] = {
        {1, "000002 000004 000003 000005 000001"},  // Size, ascending
        {0, "000001 000002 000003 000004 000005"},  // Name
        {1, "000001 000005 000003 000004 000002"},  // Size again: descending
        {2, "000002 000004 000003 000005 000001"},  // Resolution
        {1, "000002 000004 000003 000005 000001"},  // Size: ascending
    };
    // Each column keeps its own direction and flips it on each click. Size goes ascending, then
    // descending, then ascending, even with other columns clicked in between.
    for (const auto& click : clicks) {
      w.ClickHeader(ListId::kGood, click.column);
      QCOMPARE(names(), QString(click.order));
    }
    // After sorting, row 4 holds 000001, the first TIM written, which has width 5. This shows that
    // opening follows the find named in the row, not where the row first stood.
    w.ClickRow(ListId::kGood, 2);
    QCOMPARE(s.selectedIndex, size_t(2));
    QCOMPARE(s.entryOffset, c.offsets[2]);
    QCOMPARE(s.entry.header.imageWidth, uint16_t(3));
    w.ClickRow(ListId::kGood, 4);
    QCOMPARE(s.entry.header.imageWidth, uint16_t(5));
    // Down in the list opens the next row when the key is released.
    w.ClickRow(ListId::kGood, 0);
    // keyClick sends press and release. Row 1 now shows 000004, which has width 2.
    QTest::keyClick(w.List(ListId::kGood), Qt::Key_Down);
    QCOMPARE(s.entry.header.imageWidth, uint16_t(2));
  }

  void searchScrollsToTheFirstMatchingRow() {
    Window w;
    MainState& s = *w.s;
    // 200 rows named 000001 to 000200, far more than the view shows at once.
    QVERIFY(w.Scan({WriteTinyFinds(w, 200)}));
    QTableView* view = w.List(ListId::kGood);
    const auto visible = [view](int row) {
      return view->viewport()->rect().contains(view->visualRect(view->model()->index(row, 0)));
    };
    QVERIFY(!visible(150));
    // Matching goes by the start of the name. 000015 holds 00015 only from its second character,
    // so the scroll lands on row 149 (000150), the first name that begins with it.
    QTest::keyClicks(s.searchField, "00015");
    QVERIFY(visible(149));
    // Searching only scrolls; the scan's selection of row 0 stays.
    QCOMPARE(w.SelectedRow(ListId::kGood), 0);  // nothing selected or opened
    QCOMPARE(s.selectedIndex, size_t(0));
    // Setting the text directly also searches and scrolls back to row 0.
    s.searchField->setText("000001");
    QVERIFY(visible(0));
  }

  void paletteOffsetSteppingAndTyping() {
    Window w;
    MainState& s = *w.s;
    QVERIFY(w.Scan({WriteEveryKind(w)}));
    w.ClickRow(ListId::kGood, 0);  // 4-bit, 16 colours per CLUT
    QLineEdit* field = s.paletteOffsetField;
    const auto press = [](QPushButton* b, int times) {
      for (int i = 0; i < times; ++i) QTest::mouseClick(b, Qt::LeftButton);
    };
    const struct {
      QPushButton* button;
      int times;
      const char* value;
    } steps[] = {
        {s.plusOneButton, 1, "1"},   {s.plusOneButton, 14, "15"},   {s.plusOneButton, 1, "0"},
        {s.minusOneButton, 1, "-1"}, {s.minusOneButton, 14, "-15"}, {s.minusOneButton, 1, "0"},
    };
    for (const auto& step : steps) {
      press(step.button, step.times);
      QCOMPARE(field->text(), QString(step.value));
    }
    // Offset 3 moves every index: pixel value v shows colour (v + 3) mod 16.
    press(s.plusOneButton, 3);
    const uint16_t v = s.entry.pixels[0];
    // If v is 14, the pixel shows colour (14 + 3) mod 16 = 1 of the first CLUT.
    QCOMPARE(s.rendered.display.pixels[0], Argb(ColourFrom16(s.entry.clut[(v + 3) % 16])));

    // Each key is checked against the whole field text.
    field->clear();
    QTest::keyClicks(field, "2");
    QCOMPARE(field->text(), QString("2"));
    QTest::keyClicks(field, "0");  // 20 reaches the colour count
    QCOMPARE(field->text(), QString("0"));
    QTest::keyClicks(field, "x");  // dropped
    QCOMPARE(field->text(), QString("0"));
  }

  void bitDepthOverrideAndBackToReal() {
    Window w;
    MainState& s = *w.s;
    QVERIFY(w.Scan({WriteEveryKind(w)}));
    w.ClickRow(ListId::kGood, 1);  // 8-bit with CLUT, 4 units = 8 pixels wide
    // At zoom index 0 (1x) the control's width equals the find's pixel width.
    s.zoomSelector->setCurrentIndex(0);
    emit s.zoomSelector->activated(0);
    const auto choose = [&s](int index) {
      s.bitDepthSelector->setCurrentIndex(index);
      emit s.bitDepthSelector->activated(index);
    };
    const struct {
      int depth;
      int width;
      bool randomEnabled;
      bool genEnabled;
      const char* clutTab;
      const char* bpp;  // the Info view shows the mode byte in memory
    } cases[] = {
        {3, 4, false, false, "CLUT", "0A"},    {0, 8, true, true, "CLUT", "09"},
        {1, 16, true, true, "CLUT [1]", "08"}, {4, 3, false, false, "CLUT", "0B"},
        {2, 8, true, true, "CLUT", "09"},      {0, 8, true, true, "CLUT", "09"},
    };
    for (const auto& c : cases) {
      choose(c.depth);
      QCOMPARE(s.imageControl->width(), c.width);
      // Random and Gen Palette can be used only while the data is read as 4- or 8-bit.
      QCOMPARE(s.randomCheck->isEnabled(), c.randomEnabled);
      QCOMPARE(s.genPaletteButton->isEnabled(), c.genEnabled);
      QCOMPARE(s.viewTabs->tabText(2), QString(c.clutTab));
      QCOMPARE(s.infoView->item(5, 1)->text(), QString(c.bpp));
    }
    // The override changes only what is shown; the find's own kind is unchanged.
    QCOMPARE(s.entry.header.kind, uint8_t(kKind8Clut));
    QVERIFY(!s.randomCheck->isChecked());
  }

  void randomShowsAnIndexedFindThroughItsPaletteFile() {
    Window w;
    MainState& s = *w.s;
    QVERIFY(w.Scan({WriteEveryKind(w)}));
    w.ClickRow(ListId::kGood, 1);  // 8-bit with CLUT
    // Checking Random shows the 8-bit find as the kind without a CLUT and loads one palette row of
    // 512 entries.
    QTest::mouseClick(s.randomCheck, Qt::LeftButton);
    QCOMPARE(s.entry.header.kind, uint8_t(kKind8NoClut));
    QCOMPARE(s.palette.rows.size(), size_t(1));
    QCOMPARE(s.palette.rows[0].size(), size_t(512));
    // Unchecking restores the find's own kind.
    QTest::mouseClick(s.randomCheck, Qt::LeftButton);
    QCOMPARE(s.entry.header.kind, uint8_t(kKind8Clut));

    w.ClickRow(ListId::kGood, 4);  // 4-bit without CLUT: the box stays checked
    QVERIFY(s.randomCheck->isChecked());
    // For this kind a click leaves the box checked.
    QTest::mouseClick(s.randomCheck, Qt::LeftButton);
    QVERIFY(s.randomCheck->isChecked());
  }

  void closeAllResetsEverything() {
    Window w;
    MainState& s = *w.s;
    QVERIFY(w.Scan({WriteEveryKind(w)}));
    w.ClickRow(ListId::kGood, 0);
    // Triggers the menu action the way a menu choice would.
    s.items[app::kItemCloseAll]->trigger();

    QCOMPARE(w.Rows(ListId::kGood), 0);
    QCOMPARE(w.Rows(ListId::kBad), 0);
    QVERIFY(s.lists.good.offsets.empty() && s.lists.bad.sources.empty());
    QCOMPARE(s.counterLabel->text(), QString("0 (G)/0 (B)"));
    QCOMPARE(s.statusText->text(), QString("No File Opened..."));
    QCOMPARE(s.statusField->text(), QString("0000000000"));
    QCOMPARE(s.viewTabs->tabText(1), QString("Image"));
    QCOMPARE(s.viewTabs->tabText(2), QString("CLUT"));
    QCOMPARE(s.infoView->rowCount(), 0);
    QCOMPARE(s.clutSelector->count(), 0);
    QCOMPARE(s.clutIndexLabel->text(), QString("Index (0):"));
    QCOMPARE(s.imageControl->size(), QSize(0, 0));
    // The same items that start disabled are disabled again.
    for (int item : {4, 7, 8, 9, 10, 12, 15, 16}) QVERIFY(!w.ItemEnabled(item));
    QVERIFY(!s.randomCheck->isEnabled() && !s.randomCheck->isChecked());
    QVERIFY(!s.genPaletteButton->isEnabled());
    QVERIFY(!s.bitDepthSelector->isEnabled());
    QVERIFY(!s.readyToPaint);
  }

  void aRowWithoutANumberOpensNothing() {
    Window w;
    MainState& s = *w.s;
    QVERIFY(w.Scan({WriteTinyFinds(w, 2)}));
    // The scan opened the first find; the second row loses its number.
    QCOMPARE(s.selectedIndex, size_t(0));
    // The name loses its number. Reset makes the view show the new text before the click.
    s.lists.good.rows[1].SetName("damaged");
    s.listModels[0]->Reset();
    const uint64_t offsetShown = s.entryOffset;
    w.ClickRow(ListId::kGood, 1);
    // Opening reads the number from the row's name; without one nothing opens, and the previous
    // find stays open with its selection.
    QCOMPARE(s.entryOffset, offsetShown);
    QCOMPARE(s.selectedIndex, size_t(0));
  }

  void openAndDrawA1024x512Find() {
    Window w;
    MainState& s = *w.s;
    TimContainer c;
    // 1024 units × 512 rows of 16-bit data, 1 MiB of pixels.
    c.Add({.mode = 2, .width = 1024, .height = 512, .data = Pattern(1024 * 512 * 2)});
    QVERIFY(w.Scan({c.Write(w.Path("large.bin"))}));
    // Opening reads, unpacks and renders the find; the paint scales it into
    // the visible part of the control.
    for (int zoom : {0, 6, 7}) {
      s.zoomSelector->setCurrentIndex(zoom);
      emit s.zoomSelector->activated(zoom);
      QElapsedTimer t;
      qint64 best = 1 << 30;
      for (int i = 0; i < 5; ++i) {
        t.start();
        // Reopens the selected row, the one the scan opened. repaint then paints right away, so
        // each run times a full open plus draw.
        app::OpenSelectedRow(s);
        s.imageControl->repaint();
        // The best of five runs is kept so a single slow run does not skew the figure.
        best = std::min(best, t.nsecsElapsed());
      }
      if (zoom == 0) QCOMPARE(s.imageControl->size(), QSize(1024, 512));
      // Index 6 is 4x, as in the zoom table of openingEachKind. The fitted size at index 7 depends
      // on the viewport, so it is not checked.
      if (zoom == 6) QCOMPARE(s.imageControl->size(), QSize(4096, 2048));
      // The time is only logged; no limit is checked.
      qInfo("open and draw of a 1024 x 512 find at %s: %.1f ms (best of 5)",
            qPrintable(s.zoomSelector->currentText()), double(best) / 1e6);
    }
  }
};

ZP_APP_TEST("window_test", WindowTest);
#include "window_test.moc"
