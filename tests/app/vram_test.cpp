// The "VRAM" tab driven through the window: its place after "CLUT", the
// hover text, a click that opens the topmost find, the same picture as
// zorbitp-cli vram; and "Use CLUT..." through the dialog seam, borrowing a
// CLUT row of another find or words at an offset.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>

#include "app/main_menu.h"
#include "app/main_vram.h"
#include "app_test_main.h"
#include "core/file_io.h"
#include "view/palette_file.h"
#include "view/vram.h"
#include "window_harness.h"

using namespace zp;
using namespace zp::test;

namespace {

using test::TimAt;

const std::vector<uint16_t> kClut = {0x001F, 0x03E0, 0x7C00, 0x7FFF, 0x0000, 0x8000, 0x1234,
                                     0x4321, 0x0421, 0x0842, 0x1084, 0x2108, 0x4210, 0x7C1F,
                                     0x03FF, 0x7FE0, 0x0011, 0x0220, 0x4400, 0x5555};

struct Layout {
  std::string path;
  std::vector<uint64_t> offsets;
  std::vector<uint8_t> bytes;
};

// 000001_G_4c: image 8 x 4 units at (100,10), 2 CLUTs of 16 at (0,300).
// 000002_G_16nc: image 8 x 8 at (104,12), over the first.
// 000003_G_4nc: image 2 x 2 at (500,200), the same pixels as the first's
// top-left corner.
// 000004_G_16nc: 16 words at its pixel data that a palette can be read
// from, at (700,0).
Layout WriteLayout(Window& w) {
  Layout l;
  std::vector<uint8_t> pixels = Pattern(64);
  auto add = [&](const std::vector<uint8_t>& tim) {
    l.bytes.resize((l.bytes.size() + 16 + 15) / 16 * 16, 0);
    l.offsets.push_back(l.bytes.size());
    l.bytes.insert(l.bytes.end(), tim.begin(), tim.end());
  };
  add(TimAt({.mode = 8,
             .clutColours = 16,
             .clutCount = 2,
             .clut = kClut,
             .width = 8,
             .height = 4,
             .data = pixels},
            100, 10, 0, 300));
  add(TimAt({.mode = 2, .width = 8, .height = 8, .data = Pattern(128)}, 104, 12));
  add(TimAt({.mode = 0, .width = 8, .height = 4, .data = pixels}, 500, 200));
  std::vector<uint8_t> words;
  for (size_t k = 16; k < 32; ++k) {
    const uint16_t v = k < kClut.size() ? kClut[k] : uint16_t(k * 0x0421);
    words.push_back(uint8_t(v));
    words.push_back(uint8_t(v >> 8));
  }
  add(TimAt({.mode = 2, .width = 16, .height = 1, .data = words}, 700, 0));
  l.bytes.resize(l.bytes.size() + 32, 0);
  l.path = w.Path("LAYOUT.BIN");
  test::WriteBytes(l.path, l.bytes);
  return l;
}

QWidget* VramPage(MainState& s) {
  for (int i = 0; i < s.viewTabs->count(); ++i)
    if (s.viewTabs->tabText(i) == QStringLiteral("VRAM")) return s.viewTabs->widget(i);
  return nullptr;
}

// Shows the tab for the first time. The picture is built on a worker: the
// switch returns while it is still being built, and only the window's
// event loop hands it over.
bool ShowVram(Window& w) {
  MainState& s = *w.s;
  s.viewTabs->setCurrentWidget(VramPage(s));
  if (!app::VramBuilding(s) || app::VramPictureOnView(s) != nullptr) return false;
  return QTest::qWaitFor(
      [&s] { return app::VramPictureOnView(s) != nullptr && !app::VramBuilding(s); }, 60000);
}

QPoint WordPoint(uint32_t x, uint32_t y) {
  return QPoint(int(x), int(y));  // at 1x, raw: one pixel per word
}

}  // namespace

class VramTest : public QObject {
  Q_OBJECT

 private slots:
  // "Words at offset..." takes hexadecimal after an optional "$" or "0x";
  // any other entry is told why instead of closing the chooser.
  void wordsAtOffsetSaysWhyAnEntryIsNoOffset_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("problem");  // the start of it; empty: none
    QTest::newRow("plain hex") << "1A2C"
                               << "";
    QTest::newRow("dollar") << "$1a2c"
                            << "";
    QTest::newRow("0x and spaces") << " 0x10 "
                                   << "";
    QTest::newRow("nothing") << "  "
                             << "Please enter an offset in hexadecimal";
    QTest::newRow("not hex") << "12G4"
                             << "\"12G4\" is not a hexadecimal offset";
    QTest::newRow("decimal sign") << "-5"
                                  << "\"-5\" is not a hexadecimal offset";
    QTest::newRow("17 digits") << "11111111111111111"
                               << "\"11111111111111111\" is not a hexadecimal offset";
  }
  void wordsAtOffsetSaysWhyAnEntryIsNoOffset() {
    QFETCH(QString, entry);
    QFETCH(QString, problem);
    const QString said = app::OffsetEntryProblem(entry);
    QVERIFY2(problem.isEmpty() ? said.isEmpty() : said.startsWith(problem), qPrintable(said));
  }

  // The view starts where the finds are, and the summary is whole at the
  // window's default width.
  void theViewStartsAtTheFindsAndTheSummaryIsWhole() {
    Window w;
    MainState& s = *w.s;
    const std::string path = w.Path("FAR.BIN");
    std::vector<uint8_t> bytes(16, 0);
    const std::vector<uint8_t> far =
        TimAt({.mode = 2, .width = 16, .height = 8, .data = Pattern(256)}, 900, 450);
    bytes.insert(bytes.end(), far.begin(), far.end());
    bytes.resize(bytes.size() + 32, 0);
    test::WriteBytes(path, bytes);
    QVERIFY(w.Scan({path}));
    QVERIFY(ShowVram(w));
    auto* view = s.window->findChild<QWidget*>(QStringLiteral("vramView"));
    QVERIFY(view);
    QWidget* viewport = view->parentWidget();
    const QRect seen(view->mapFrom(viewport, QPoint(0, 0)), viewport->size());
    QVERIFY2(seen.contains(QRect(900, 450, 16, 8)), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                   .arg(seen.x())
                                                                   .arg(seen.y())
                                                                   .arg(seen.width())
                                                                   .arg(seen.height())));
    auto* summary = s.window->findChild<QLabel*>(QStringLiteral("vramSummary"));
    QVERIFY(summary);
    QCOMPARE(summary->text(), QStringLiteral("1 finds, 0 clipped, 0 overlapping"));
    QVERIFY(summary->width() >= summary->fontMetrics().horizontalAdvance(summary->text()));
  }

  void tabComesAfterClutAndNamesWhatLiesUnderTheMouse() {
    Window w;
    MainState& s = *w.s;
    Layout l = WriteLayout(w);
    QVERIFY(w.Scan({l.path}));
    QCOMPARE(s.viewTabs->tabText(s.viewTabs->indexOf(s.clutPage) + 1), QStringLiteral("VRAM"));
    QVERIFY(ShowVram(w));
    const VramPicture* p = app::VramPictureOnView(s);
    QCOMPARE(int(p->placements.size()), 4);
    QCOMPARE(p->placements[1].image, (VramRect{104, 12, 8, 8}));

    auto* view = s.window->findChild<QWidget*>(QStringLiteral("vramView"));
    auto* readout = s.window->findChild<QLabel*>(QStringLiteral("vramReadout"));
    QVERIFY(view && readout);
    QTest::mouseMove(view, WordPoint(105, 12));
    QCOMPARE(readout->text(), QStringLiteral("105, 12: 000001_G_4c, 000002_G_16nc"));
    QTest::mouseMove(view, WordPoint(3, 301));
    QCOMPARE(readout->text(), QStringLiteral("3, 301: 000001_G_4c (CLUT)"));
    QTest::mouseMove(view, WordPoint(50, 50));
    QCOMPARE(readout->text(), QStringLiteral("50, 50"));

    // 2x and the decoded picture: the same word under four times the
    // pixels across.
    auto* zoom = VramPage(s)->findChild<QComboBox*>(QStringLiteral("vramZoom"));
    QVERIFY(zoom);
    auto* decoded = VramPage(s)->findChild<QCheckBox*>();
    QVERIFY(decoded);
    decoded->setChecked(true);
    QCOMPARE(view->width(), 4096);
    QTest::mouseMove(view, QPoint(4 * 101 + 3, 11));
    QCOMPARE(readout->text(), QStringLiteral("101, 11: 000001_G_4c"));
    zoom->setCurrentIndex(1);
    emit zoom->activated(1);
    QCOMPARE(view->width(), 8192);
    QCOMPARE(view->height(), 1024);
    VramPage(s)->findChild<QScrollArea*>()->ensureVisible(8 * 101 + 7, 2 * 11 + 1);
    QTest::mouseMove(view, QPoint(8 * 101 + 7, 2 * 11 + 1));
    QCOMPARE(readout->text(), QStringLiteral("101, 11: 000001_G_4c"));
  }

  void clickOpensTheTopmostFind() {
    Window w;
    MainState& s = *w.s;
    Layout l = WriteLayout(w);
    QVERIFY(w.Scan({l.path}));
    w.Open(ListId::kGood, 3);
    QVERIFY(ShowVram(w));
    auto* view = s.window->findChild<QWidget*>(QStringLiteral("vramView"));
    struct Case {
      QPoint at;
      int row;
      const char* name;
    } cases[] = {
        {WordPoint(105, 12), 1, "000002_G_16nc"},  // both; the later one is on top
        {WordPoint(101, 10), 0, "000001_G_4c"},
        {WordPoint(2, 300), 0, "000001_G_4c"},  // its CLUT
        {WordPoint(501, 201), 2, "000003_G_4nc"},
    };
    for (const Case& c : cases) {
      QTest::mouseClick(view, Qt::LeftButton, {}, c.at);
      QCOMPARE(w.SelectedRow(ListId::kGood), c.row);
      QCOMPARE(QString::fromStdString(s.entryRowName), QString::fromLatin1(c.name));
      QCOMPARE(s.entryOffset, l.offsets[size_t(c.row)]);
    }
    // Nothing there: the current find stays.
    QTest::mouseClick(view, Qt::LeftButton, {}, WordPoint(50, 50));
    QCOMPARE(QString::fromStdString(s.entryRowName), QStringLiteral("000003_G_4nc"));
    QCOMPARE(s.viewTabs->currentWidget(), VramPage(s));
  }

  void sourceSelectorPicksTheFile() {
    Window w;
    MainState& s = *w.s;
    Layout l = WriteLayout(w);
    const std::string other = w.Path("OTHER.BIN");
    std::vector<uint8_t> one(32, 0);
    const std::vector<uint8_t> tim = TimAt({.mode = 2, .width = 4, .height = 4}, 900, 510);
    one.insert(one.end(), tim.begin(), tim.end());
    one.resize(one.size() + 32, 0);
    test::WriteBytes(other, one);
    QVERIFY(w.Scan({l.path, other}));
    w.Open(ListId::kGood, 0);
    QVERIFY(ShowVram(w));
    auto* source = VramPage(s)->findChild<QComboBox*>(QStringLiteral("vramSource"));
    QVERIFY(source);
    QCOMPARE(source->count(), 2);
    QCOMPARE(source->currentText(), QStringLiteral("LAYOUT.BIN"));
    QCOMPARE(int(app::VramPictureOnView(s)->placements.size()), 4);

    source->setCurrentIndex(1);
    emit source->activated(1);
    QVERIFY(QTest::qWaitFor(
        [&s] {
          const VramPicture* p = app::VramPictureOnView(s);
          return p && p->placements.size() == 1 && !app::VramBuilding(s);
        },
        60000));
    const VramPlacement& p = app::VramPictureOnView(s)->placements[0];
    QCOMPARE(QString::fromStdString(p.name), QStringLiteral("000005_G_16nc"));
    QCOMPARE(p.image, (VramRect{900, 510, 4, 4}));
    QVERIFY(p.imageClipped());  // 4 rows from 510: two past the bottom
  }

  void showsWhatTheCommandLineWrites() {
    Window w;
    MainState& s = *w.s;
    Layout l = WriteLayout(w);
    QVERIFY(w.Scan({l.path}));
    QVERIFY(ShowVram(w));
    const std::string out = w.Path("cli.png");
    QProcess cli;
    cli.start(QStringLiteral(ZP_CLI_PATH),
              {QStringLiteral("vram"), QString::fromStdString(l.path), QStringLiteral("--work"),
               QString::fromStdString(w.work), QStringLiteral("-o"), QString::fromStdString(out)});
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), 0);
    const QImage written(QString::fromStdString(out));
    QCOMPARE(written.size(), QSize(1024, 512));
    QCOMPARE(written.convertToFormat(QImage::Format_RGB32), *app::VramRawOnView(s));
  }

  void useClutWritesTheRowAPickWouldWrite() {
    Window w;
    MainState& s = *w.s;
    Layout l = WriteLayout(w);
    QVERIFY(w.Scan({l.path}));
    // The 4-bit find with a CLUT, seen through CLUT 2: the picture to get.
    w.Open(ListId::kGood, 0);
    s.clutSelector->setCurrentIndex(1);
    app::OnClutChanged(s);
    const QImage stored = s.displayImage.copy();

    w.Open(ListId::kGood, 2);
    QCOMPARE(s.entry.header.kind, uint8_t(kKind4NoClut));
    QVERIFY(s.useClutButton->isEnabled());
    std::vector<app::ClutLender> offered;
    s.dialogs.clut = [&](QWidget*, const app::ClutChooserSpec& ask) {
      offered = ask.lenders;
      // The preview draws the find through the highlighted CLUT.
      const QImage preview = ask.preview(0, 1);
      if (preview != stored) return std::optional<app::ClutChoice>();
      return std::optional<app::ClutChoice>(app::ClutChoice{0, 1, 0});
    };
    QTest::mouseClick(s.useClutButton, Qt::LeftButton);
    QCOMPARE(int(offered.size()), 1);  // only the find with 16-colour CLUTs
    QCOMPARE(offered[0].name, QStringLiteral("000001_G_4c"));
    QCOMPARE(offered[0].source, QString::fromStdString(FileNamePart(l.path)));
    QCOMPARE(offered[0].origin, QStringLiteral("0, 300"));
    QCOMPARE(offered[0].cluts, 2);
    QCOMPARE(s.displayImage, stored);

    const std::string palette = PaletteFileName(s.workFolder, l.path, "000003_G_4nc");
    std::vector<Rgb> row(16);
    for (size_t k = 0; k < 16; ++k)
      row[k] = ColourFrom16(k + 16 < kClut.size() ? kClut[k + 16] : uint16_t(0));
    QVERIFY(WritePaletteFile(w.Path("picked.bmp"), PickedPaletteRow(row)).ok());
    QCOMPARE(test::ReadBytes(palette), test::ReadBytes(w.Path("picked.bmp")));

    // Words at an offset of the find's own container: the pixel data of
    // the fourth find, which hold the second CLUT's words and more.
    s.dialogs.clut = [&](QWidget*, const app::ClutChooserSpec&) {
      return std::optional<app::ClutChoice>(app::ClutChoice{-1, 0, l.offsets[3] + 20});
    };
    QTest::mouseClick(s.useClutButton, Qt::LeftButton);
    for (size_t k = 0; k < 16; ++k) {
      const uint16_t v = k + 16 < kClut.size() ? kClut[k + 16] : uint16_t((k + 16) * 0x0421);
      row[k] = ColourFrom16(v);
    }
    QVERIFY(WritePaletteFile(w.Path("words.bmp"), PickedPaletteRow(row)).ok());
    QCOMPARE(test::ReadBytes(palette), test::ReadBytes(w.Path("words.bmp")));
    QCOMPARE(int(w.shown.size()), 0);

    // Cancel leaves the file; a find with a CLUT of its own cannot borrow.
    s.dialogs.clut = [](QWidget*, const app::ClutChooserSpec&) {
      return std::optional<app::ClutChoice>();
    };
    QTest::mouseClick(s.useClutButton, Qt::LeftButton);
    QCOMPARE(test::ReadBytes(palette), test::ReadBytes(w.Path("words.bmp")));
    w.Open(ListId::kGood, 1);
    QVERIFY(!s.useClutButton->isEnabled());
  }

  // With "Lenient Header Check" on, finds whose flag words carry junk above
  // the mode are placed and lend their CLUTs; the picture follows the item.
  void lenientFindsArePlacedAndLendTheirCluts() {
    Window w;
    MainState& s = *w.s;
    const std::vector<uint8_t> pixels = Pattern(64);
    TimSpec withClut = {.mode = 8,
                        .clutColours = 16,
                        .clutCount = 2,
                        .clut = kClut,
                        .width = 8,
                        .height = 4,
                        .data = pixels,
                        .flagBits = 0x7C40};
    TimSpec bare = {.mode = 0, .width = 8, .height = 4, .data = pixels, .flagBits = 0x7C40};
    std::vector<uint8_t> bytes(16, 0);
    for (const std::vector<uint8_t>& tim :
         {TimAt(withClut, 100, 10, 0, 300), TimAt(bare, 500, 200)}) {
      bytes.insert(bytes.end(), tim.begin(), tim.end());
      bytes.resize(bytes.size() + 32, 0);
    }
    const std::string path = w.Path("DIRTY.BIN");
    test::WriteBytes(path, bytes);
    s.items[app::kItemLenient]->trigger();
    QVERIFY(w.Scan({path}));
    QCOMPARE(int(s.lists.bad.size()), 2);

    // The find with a CLUT through CLUT 2, then the bare one borrowing it.
    w.Open(ListId::kBad, 0);
    QCOMPARE(QString::fromStdString(s.entryRowName), QStringLiteral("000001_B_4c"));
    s.clutSelector->setCurrentIndex(1);
    app::OnClutChanged(s);
    const QImage stored = s.displayImage.copy();
    w.Open(ListId::kBad, 1);
    QCOMPARE(QString::fromStdString(s.entryRowName), QStringLiteral("000002_B_4nc"));
    std::vector<app::ClutLender> offered;
    bool previewed = false;
    s.dialogs.clut = [&](QWidget*, const app::ClutChooserSpec& ask) {
      offered = ask.lenders;
      previewed = ask.preview(0, 1) == stored;
      return std::optional<app::ClutChoice>(app::ClutChoice{0, 1, 0});
    };
    QTest::mouseClick(s.useClutButton, Qt::LeftButton);
    QCOMPARE(int(offered.size()), 1);
    QCOMPARE(offered[0].name, QStringLiteral("000001_B_4c"));
    QCOMPARE(offered[0].cluts, 2);
    QVERIFY(previewed);
    QCOMPARE(s.displayImage, stored);
    QCOMPARE(int(w.shown.size()), 0);

    // Both placed; without the item both are skipped, and with it again
    // placed.
    QVERIFY(ShowVram(w));
    QCOMPARE(int(app::VramPictureOnView(s)->placements.size()), 2);
    QCOMPARE(app::VramPictureOnView(s)->placements[0].clut, (VramRect{0, 300, 16, 2}));
    QCOMPARE(app::VramPictureOnView(s)->placements[1].image, (VramRect{500, 200, 8, 4}));
    const QRgb before = app::VramRawOnView(s)->pixel(501, 201);
    QVERIFY(before != qRgb(0, 0, 0));
    for (bool lenient : {false, true}) {
      s.items[app::kItemLenient]->trigger();
      QCOMPARE(s.settings.lenient, lenient);
      QVERIFY(QTest::qWaitFor(
          [&s, lenient] {
            const VramPicture* p = app::VramPictureOnView(s);
            return p && !app::VramBuilding(s) && p->placements.size() == (lenient ? 2u : 0u) &&
                   p->skipped.size() == (lenient ? 0u : 2u);
          },
          60000));
      QCOMPARE(app::VramRawOnView(s)->pixel(501, 201), lenient ? before : qRgb(0, 0, 0));
    }
  }
};

ZP_APP_TEST("vram_test", VramTest);
#include "vram_test.moc"
