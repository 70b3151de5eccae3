// The editors driven through the window: the CLUT view (grid, hover
// readout, row pick, colour edit) and the header editor of the "Info" tab,
// on a plain container and on a raw CD image.
#include <sys/stat.h>

#include <fstream>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include "app/widgets.h"
#include "app_test_main.h"
#include "core/tim.h"
#include "core/work_folder.h"
#include "io/ppf.h"
#include "io/sector_verify.h"
#include "support/chd_fixtures.h"
#include "support/write_fixtures.h"
#include "view/decode.h"
#include "view/palette_file.h"
#include "window_harness.h"

using namespace zp;
using namespace zp::test;

namespace {

constexpr int kClutTab = 2;

// CLUT words 0..count-1: word j is (j * 0x0421 + 3) with STP on word 0.
std::vector<uint16_t> Words(int count) {
  std::vector<uint16_t> w;
  for (int j = 0; j < count; ++j) w.push_back(uint16_t((j * 0x0421 + 3) & 0x7FFF));
  w[0] = 0x801F;  // red 248 with STP: "R: F9"
  return w;
}

// 4-bit, 16 colours x 2 CLUTs; 8-bit, 256 colours; 8-bit, 20 colours.
const TimSpec k4Bit = {.mode = 8,
                       .clutColours = 16,
                       .clutCount = 2,
                       .clut = Words(32),
                       .width = 2,
                       .height = 4,
                       .data = Pattern(16)};
const TimSpec k8Bit = {.mode = 9,
                       .clutColours = 256,
                       .clutCount = 1,
                       .clut = Words(256),
                       .width = 4,
                       .height = 2,
                       .data = Pattern(16)};
const TimSpec k8Bit20 = {.mode = 9,
                         .clutColours = 20,
                         .clutCount = 1,
                         .clut = Words(20),
                         .width = 4,
                         .height = 2,
                         .data = Pattern(16)};

void Mouse(app::ClutView* view, QEvent::Type type, QPoint at) {
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent e(type, QPointF(at), view->mapToGlobal(QPointF(at)), button,
                type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view, &e);
}

QPoint SwatchCentre(int column, int row) {
  return {1 + column * 25 + 12, 1 + row * 25 + 12};
}

int InfoRowOf(MainState& s, const QString& block) {
  for (int r = 0; r < s.infoView->rowCount(); ++r) {
    if (s.infoView->item(r, 0) && s.infoView->item(r, 0)->text() == block) return r;
  }
  return -1;
}

void ClickInfoRow(MainState& s, int row) {
  s.viewTabs->setCurrentWidget(s.infoPage);
  const QRect rect = s.infoView->visualItemRect(s.infoView->item(row, 0));
  QTest::mouseClick(s.infoView->viewport(), Qt::LeftButton, {}, rect.center());
}

QString InfoHex(MainState& s, const QString& block) {
  const int r = InfoRowOf(s, block);
  return r < 0 ? QString() : s.infoView->item(r, 1)->text();
}

// A container holding the 4-bit find: plain, or a raw image in which the
// find starts 8 bytes before the end of a sector's user data.
struct Placed {
  std::string path;
  uint64_t offset = 0;
  bool raw = false;
  // Stream position of byte `i` of the find in the file.
  uint64_t At(uint64_t i) const {
    if (!raw) return offset + i;
    uint64_t pos = offset;
    for (uint64_t n = 0; n < i; ++n) {
      ++pos;
      if (pos % sector::kSize == sector::kPayloadEnd) pos += sector::kGap;
    }
    return pos;
  }
};

Placed PlaceFind(Window& w, bool raw) {
  Placed p;
  p.raw = raw;
  const std::vector<uint8_t> tim = BuildTim(k4Bit);
  if (!raw) {
    TimContainer c;
    c.Add(k4Bit);
    p.path = c.Write(w.Path("PLAIN.BIN"));
    p.offset = c.offsets[0];
    return p;
  }
  test::Bytes image = test::MakeRawImage(4, 7);
  p.offset = sector::kSize + sector::kPayloadEnd - 8;
  test::PlaceInRaw(image, p.offset, tim);
  p.path = w.Path("RAW.BIN");
  test::WriteBytes(p.path, image);
  return p;
}

// Opens the row whose find lies at `offset`.
bool OpenAt(Window& w, uint64_t offset) {
  const ResultList& list = w.s->lists.good;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list.offsets[i] != offset) continue;
    for (int r = 0; r < w.Rows(ListId::kGood); ++r) {
      if (RowIndexOfName(list.rows[size_t(r)].name()) == i) {
        w.Open(ListId::kGood, r);
        return w.s->entryOffset == offset;
      }
    }
  }
  return false;
}

// Bytes of the file outside the sectors (raw) or bytes (plain) the find
// covers, which an edit must leave alone.
void CompareOutsideFind(const Placed& p, const std::vector<uint8_t>& before,
                        const std::vector<uint8_t>& after, uint64_t size) {
  QCOMPARE(after.size(), before.size());
  uint64_t first = p.At(0), last = p.At(size - 1);
  if (p.raw) {
    first = first / test::kSectorSize * test::kSectorSize;
    last = (last / test::kSectorSize + 1) * test::kSectorSize - 1;
  }
  for (uint64_t i = 0; i < before.size(); ++i) {
    if (i >= first && i <= last) continue;
    if (before[i] != after[i]) QFAIL(qPrintable(QString("byte %1 changed").arg(i)));
  }
}

}  // namespace

class EditTest : public QObject {
  Q_OBJECT

 private slots:
  // The grid's size, the readout under the mouse, and swatches past the
  // last colour that ignore it.
  void gridAndHover_data() {
    QTest::addColumn<int>("find");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("swatch");  // column, row
    QTest::addColumn<QString>("readout");
    QTest::newRow("4-bit, 16 colours, STP red")
        << 0 << QSize(400, 25) << QPoint(0, 0) << QString("R: F9; G: 00; B: 00");
    // Colour 35 is 0x1086: red 6, green 4, blue 4 (5 bits each).
    QTest::newRow("8-bit, swatch (3, 2) is colour 35")
        << 1 << QSize(400, 400) << QPoint(3, 2) << QString("R: 30; G: 20; B: 20");
    QTest::newRow("20 colours, swatch 25 is none")
        << 2 << QSize(400, 50) << QPoint(9, 1) << QString("unchanged");
  }

  void gridAndHover() {
    QFETCH(int, find);
    QFETCH(QSize, size);
    QFETCH(QPoint, swatch);
    QFETCH(QString, readout);
    Window w;
    MainState& s = *w.s;
    TimContainer c;
    for (const TimSpec& spec : {k4Bit, k8Bit, k8Bit20}) c.Add(spec);
    QVERIFY(w.Scan({c.Write(w.Path("CLUTS.BIN"))}));
    w.Open(ListId::kGood, find);
    s.viewTabs->setCurrentWidget(s.clutPage);
    QVERIFY(s.clutView->isVisible());
    QCOMPARE(s.clutView->size(), size);
    s.clutReadout->setText("unchanged");
    Mouse(s.clutView, QEvent::MouseMove, SwatchCentre(swatch.x(), swatch.y()));
    QCOMPARE(s.clutReadout->text(), readout);
  }

  // 16-bit finds with the CLUT flag show the CLUT picked in the selector,
  // the one a colour edit writes into.
  void sixteenBitWithClutShowsThePickedClut() {
    Window w;
    MainState& s = *w.s;
    TimContainer c;
    c.Add({.mode = 10,
           .clutColours = 16,
           .clutCount = 2,
           .clut = Words(32),
           .width = 2,
           .height = 2,
           .data = Pattern(8)});
    QVERIFY(w.Scan({c.Write(w.Path("C16.BIN"))}));
    w.Open(ListId::kGood, 0);
    s.clutSelector->setCurrentIndex(1);
    app::OnClutChanged(s);
    const Rgb expected = ColourFrom16(Words(32)[16 + 2]);
    QCOMPARE(s.clutView->bitmap.pixel(2, 0), qRgb(expected.r, expected.g, expected.b));
  }

  // Releasing the mouse on row 3 of an 8-bit find viewed as 4-bit makes
  // colours 32..47 the image's palette; the next render without a palette
  // build shows the find through its CLUT again. In "Real" depth the
  // release does nothing.
  void rowPick() {
    Window w;
    MainState& s = *w.s;
    TimContainer c;
    c.Add(k8Bit);
    QVERIFY(w.Scan({c.Write(w.Path("PICK.BIN"))}));
    w.Open(ListId::kGood, 0);
    s.viewTabs->setCurrentWidget(s.clutPage);
    Mouse(s.clutView, QEvent::MouseButtonRelease, SwatchCentre(4, 2));
    QCOMPARE(s.viewTabs->tabText(kClutTab), QString("CLUT"));

    s.bitDepthSelector->setCurrentIndex(1);
    app::OnBitDepthChanged(s, 1);
    Mouse(s.clutView, QEvent::MouseButtonRelease, SwatchCentre(4, 2));
    QCOMPARE(s.viewTabs->tabText(kClutTab), QString("CLUT [3]"));

    Result<std::vector<Rgb>> palette =
        LoadPaletteFile(PaletteFileName(w.work, s.entrySource, s.entryRowName));
    QVERIFY(palette);
    QCOMPARE(palette->size(), size_t{256});
    const std::vector<uint16_t> words = Words(256);
    for (size_t j = 0; j < 256; ++j) {
      QCOMPARE((*palette)[j], j < 16 ? ColourFrom16(words[32 + j]) : Rgb{});
    }
    // Pixel 0 holds index 1 (the low nibble of 0x21).
    auto shown = [&] { return s.rendered.display.At(0, 0) & 0xFFFFFF; };
    QCOMPARE(shown(), Argb(ColourFrom16(words[33])) & 0xFFFFFF);
    app::OnTransparencyClicked(s);
    QCOMPARE(shown(), Argb(ColourFrom16(words[1])) & 0xFFFFFF);
  }

  // A palette file that cannot be written, on a row pick and on "Gen
  // palette": an "Error" box naming it, and the picture as it was.
  void paletteWriteFailuresAreShown() {
    Window w;
    MainState& s = *w.s;
    TimContainer c;
    c.Add(k8Bit);
    QVERIFY(w.Scan({c.Write(w.Path("PICK.BIN"))}));
    w.Open(ListId::kGood, 0);
    const std::string palette = PaletteFileName(w.work, s.entrySource, s.entryRowName);
    QVERIFY(QDir().mkpath(QString::fromStdString(palette)));  // a folder in its place
    const uint32_t before = s.rendered.display.At(0, 0);

    s.viewTabs->setCurrentWidget(s.clutPage);
    s.bitDepthSelector->setCurrentIndex(1);
    app::OnBitDepthChanged(s, 1);
    const uint32_t as4Bit = s.rendered.display.At(0, 0);
    Mouse(s.clutView, QEvent::MouseButtonRelease, SwatchCentre(4, 2));
    QCOMPARE(w.Count("Error"), 1);
    QVERIFY(w.shown.back().text.contains(QString::fromStdString(palette)));
    QCOMPARE(s.rendered.display.At(0, 0), as4Bit);

    QVERIFY(s.genPaletteButton->isEnabled());
    app::OnGenPalette(s);
    QCOMPARE(w.Count("Error"), 2);
    QVERIFY(w.shown.back().text.contains(QString::fromStdString(palette)));

    s.bitDepthSelector->setCurrentIndex(0);
    app::OnBitDepthChanged(s, 0);
    QCOMPARE(s.rendered.display.At(0, 0), before);
  }

  // A double click on colour 5 of the second CLUT: the dialog starts at the
  // swatch with its row as custom colours; white is written as 0x7FFF at
  // offset 20 + 2 * (16 + 5) of the find, and nothing else changes.
  void colourEdit_data() {
    QTest::addColumn<bool>("raw");
    QTest::newRow("plain file") << false;
    QTest::newRow("raw CD image") << true;
  }

  void colourEdit() {
    QFETCH(bool, raw);
    Window w;
    MainState& s = *w.s;
    const Placed p = PlaceFind(w, raw);
    QVERIFY(w.Scan({p.path}));
    QVERIFY(OpenAt(w, p.offset));
    s.clutSelector->setCurrentIndex(1);
    app::OnClutChanged(s);
    s.viewTabs->setCurrentWidget(s.clutPage);
    const std::vector<uint8_t> before = test::ReadBytes(p.path);

    w.colourAnswer = QColor(255, 255, 255);
    Mouse(s.clutView, QEvent::MouseButtonDblClick, SwatchCentre(5, 0));
    QVERIFY(w.WaitForWork());
    const std::vector<uint16_t> words = Words(32);
    const Rgb old = ColourFrom16(words[16 + 5]);
    QCOMPARE(w.colourOffered, QColor(old.r, old.g, old.b));
    for (int j = 0; j < 16; ++j) {
      const Rgb c = ColourFrom16(words[size_t(16 + j)]);
      QCOMPARE(w.customOffered[size_t(j)], QColor(c.r, c.g, c.b));
    }
    QVERIFY2(w.shown.empty(), w.shown.empty() ? "" : qPrintable(w.shown.back().text));

    const std::vector<uint8_t> after = test::ReadBytes(p.path);
    const uint64_t at = 20 + 2 * (16 + 5);
    QCOMPARE(uint16_t(after[p.At(at)] | (after[p.At(at + 1)] << 8)), uint16_t{0x7FFF});
    std::vector<uint8_t> expected = BuildTim(k4Bit);
    expected[at] = 0xFF;
    expected[at + 1] = 0x7F;
    for (uint64_t i = 0; i < expected.size(); ++i) QCOMPARE(after[p.At(i)], expected[i]);
    CompareOutsideFind(p, before, after, expected.size());
    if (raw) {
      Result<VerifyReport> report = VerifyImage(p.path);
      QVERIFY(report);
      QVERIFY(!report->anyBad());
    }
    QVERIFY(!QFile::exists(QString::fromStdString(w.work + kPresaveFile)));
    // Reopened from the container, through the same CLUT.
    QCOMPARE(s.clutSelector->currentIndex(), 1);
    QCOMPARE(s.clutView->bitmap.pixel(5, 0), qRgb(248, 248, 248));
    QCOMPARE(s.entry.clut[16 + 5], uint16_t{0x7FFF});

    // The colour the entry holds already writes nothing, replaces no
    // backup, and the status bar says so.
    struct stat was {};
    QCOMPARE(::stat(p.path.c_str(), &was), 0);
    const std::vector<uint8_t> backup = test::ReadBytes(p.path + ".bak");
    Mouse(s.clutView, QEvent::MouseButtonDblClick, SwatchCentre(5, 0));
    QVERIFY(w.WaitForWork());
    QVERIFY2(w.shown.empty(), w.shown.empty() ? "" : qPrintable(w.shown.back().text));
    QVERIFY(test::ReadBytes(p.path) == after);
    QVERIFY(test::ReadBytes(p.path + ".bak") == backup);
    struct stat now {};
    QCOMPARE(::stat(p.path.c_str(), &now), 0);
    QCOMPARE(now.st_mtim.tv_sec, was.st_mtim.tv_sec);
    QCOMPARE(now.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
    QVERIFY(s.statusText->property("zpFullText").toString().contains("nothing was written"));

    // Cancel writes nothing.
    w.colourAnswer.reset();
    Mouse(s.clutView, QEvent::MouseButtonDblClick, SwatchCentre(6, 0));
    QVERIFY(w.WaitForWork());
    QVERIFY(test::ReadBytes(p.path) == after);
  }

  // Selecting an editable row fills "Value (DEC):"; Save writes the field
  // into the find's header inside its container and shows it reopened.
  void headerEdit_data() {
    QTest::addColumn<bool>("raw");
    QTest::newRow("plain file") << false;
    QTest::newRow("raw CD image") << true;
  }

  void headerEdit() {
    QFETCH(bool, raw);
    Window w;
    MainState& s = *w.s;
    const Placed p = PlaceFind(w, raw);
    QVERIFY(w.Scan({p.path}));
    QVERIFY(OpenAt(w, p.offset));
    const std::vector<uint8_t> before = test::ReadBytes(p.path);

    ClickInfoRow(s, InfoRowOf(s, "Signature"));
    QVERIFY(!s.valueField->isEnabled());
    QVERIFY(!s.saveChangesButton->isEnabled());
    ClickInfoRow(s, InfoRowOf(s, "Image Org X"));
    QVERIFY(s.valueField->isEnabled());
    QVERIFY(s.saveChangesButton->isEnabled());
    QCOMPARE(s.valueField->text(), QString("320"));
    QTest::keyClick(s.infoView, Qt::Key_Down);
    QCOMPARE(s.valueField->text(), QString("0"));  // "Image Org Y"
    QTest::keyClick(s.infoView, Qt::Key_Up);
    QCOMPARE(s.valueField->text(), QString("320"));

    s.valueField->setText("70000");  // cut to 16 bits: 4464
    QTest::mouseClick(s.saveChangesButton, Qt::LeftButton);
    QVERIFY(w.WaitForWork());
    QVERIFY2(w.shown.empty(), w.shown.empty() ? "" : qPrintable(w.shown.back().text));
    const std::vector<uint8_t> after = test::ReadBytes(p.path);
    const uint64_t at = 20 + 64 + 4;  // image block header, org x
    QCOMPARE(uint16_t(after[p.At(at)] | (after[p.At(at + 1)] << 8)), uint16_t{4464});
    CompareOutsideFind(p, before, after, BuildTim(k4Bit).size());
    if (raw) {
      Result<VerifyReport> report = VerifyImage(p.path);
      QVERIFY(report);
      QVERIFY(!report->anyBad());
    }
    QCOMPARE(InfoHex(s, "Image Org X"), QString("1170"));
    QVERIFY(s.saveChangesButton->isEnabled());
    QVERIFY(!QFile::exists(QString::fromStdString(w.work + kPresaveFile)));
  }

  // A header the opening rejects: the write-back's "Error", the container
  // unchanged, the value field cleared and disabled, Save disabled and the
  // entry reset.
  void refusedHeaderEdit() {
    Window w;
    MainState& s = *w.s;
    const Placed p = PlaceFind(w, false);
    QVERIFY(w.Scan({p.path}));
    QVERIFY(OpenAt(w, p.offset));
    const std::vector<uint8_t> before = test::ReadBytes(p.path);
    ClickInfoRow(s, InfoRowOf(s, "Image Width"));
    QCOMPARE(s.valueField->text(), QString("2"));
    s.valueField->setText("0");
    QTest::mouseClick(s.saveChangesButton, Qt::LeftButton);
    QVERIFY(w.WaitForWork());

    QCOMPARE(w.Count("Error"), 1);
    QVERIFY2(w.shown.back().text.startsWith("Please, select good TIM file!"),
             qPrintable(w.shown.back().text));
    QVERIFY(test::ReadBytes(p.path) == before);
    QVERIFY(!QFile::exists(QString::fromStdString(w.work + kPresaveFile)));
    QVERIFY(s.valueField->text().isEmpty());
    QVERIFY(!s.valueField->isEnabled());
    QVERIFY(!s.saveChangesButton->isEnabled());
    QCOMPARE(s.entry.header.id, uint8_t{0});
    QVERIFY(s.displayImage.isNull());
  }

  // With "Write Patches Instead of Images" checked, the colour and header
  // editors ask for a patch file and leave the container alone; the patch
  // (sector data, EDC and ECC of a raw image) applied to a copy gives what
  // the same edit writes unchecked. A cancelled patch dialog writes nothing.
  void editorsWritePatches_data() {
    QTest::addColumn<bool>("raw");
    QTest::addColumn<bool>("header");
    QTest::newRow("colour, plain file") << false << false;
    QTest::newRow("colour, raw CD image") << true << false;
    QTest::newRow("header, plain file") << false << true;
    QTest::newRow("header, raw CD image") << true << true;
  }

  void editorsWritePatches() {
    QFETCH(bool, raw);
    QFETCH(bool, header);
    Window w;
    MainState& s = *w.s;
    const Placed p = PlaceFind(w, raw);
    QVERIFY(w.Scan({p.path}));
    QVERIFY(OpenAt(w, p.offset));
    const std::vector<uint8_t> before = test::ReadBytes(p.path);
    w.colourAnswer = QColor(255, 255, 255);
    auto edit = [&] {
      if (header) {
        ClickInfoRow(s, InfoRowOf(s, "Image Org X"));
        s.valueField->setText("4464");
        QTest::mouseClick(s.saveChangesButton, Qt::LeftButton);
      } else {
        s.viewTabs->setCurrentWidget(s.clutPage);
        Mouse(s.clutView, QEvent::MouseButtonDblClick, SwatchCentre(5, 0));
      }
      return w.WaitForWork();
    };

    app::SetItemChecked(s, app::kItemWritePatches, true);
    QVERIFY(edit());  // the patch dialog cancelled
    QVERIFY(w.shown.empty());
    QCOMPARE(w.fileSpecs.back().defaultSuffix, QString("ppf"));
    QVERIFY(test::ReadBytes(p.path) == before);

    const std::string patch = w.Path("edit.ppf");
    w.files.push_back(QString::fromStdString(patch));
    QVERIFY(edit());
    QCOMPARE(w.Count("Information"), 1);
    QVERIFY(test::ReadBytes(p.path) == before);
    QVERIFY(!QFile::exists(QString::fromStdString(p.path + ".bak")));

    app::SetItemChecked(s, app::kItemWritePatches, false);
    QVERIFY(edit());
    const std::vector<uint8_t> after = test::ReadBytes(p.path);
    QVERIFY(after != before);
    const std::string copy = w.Path("copy.bin");
    test::WriteBytes(copy, before);
    QVERIFY(ApplyPpf(copy, patch, false).ok());
    QVERIFY(test::ReadBytes(copy) == after);
    if (raw) {
      Result<VerifyReport> report = VerifyImage(copy);
      QVERIFY(report);
      QVERIFY(!report->anyBad());
    }
  }

  // A CHD image is never written in place: an edit of one of its finds asks
  // for a patch even with "Write Patches Instead of Images" unchecked, and
  // the patch makes of chdman's BIN what the same edit makes of that BIN.
  void editsOfAChdFindGoToAPatchOfItsBin() {
    if (!test::ChdmanAvailable()) QSKIP("chdman (Debian mame-tools) is not installed");
    Window w;
    MainState& s = *w.s;
    const Placed p = PlaceFind(w, true);
    std::ofstream(w.Path("RAW.cue"))
        << "FILE \"RAW.BIN\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    const std::string chd = w.Path("RAW.chd"), bin = w.Path("X.BIN");
    QVERIFY(test::Chdman("createcd -i '" + w.Path("RAW.cue") + "' -o '" + chd + "' -f"));
    QVERIFY(test::Chdman("extractcd -i '" + chd + "' -o '" + w.Path("X.cue") + "' -ob '" + bin +
                         "' -f"));
    const std::vector<uint8_t> image = test::ReadBytes(chd);
    const std::vector<uint8_t> original = test::ReadBytes(bin);
    auto edit = [](Window& on) {
      on.colourAnswer = QColor(255, 255, 255);
      on.s->viewTabs->setCurrentWidget(on.s->clutPage);
      Mouse(on.s->clutView, QEvent::MouseButtonDblClick, SwatchCentre(5, 0));
      return on.WaitForWork();
    };
    QVERIFY(!s.settings.writePatches);
    QVERIFY(w.Scan({chd}));
    QVERIFY(OpenAt(w, p.offset));
    QVERIFY(edit(w));  // the patch dialog cancelled
    QVERIFY(w.shown.empty());
    QCOMPARE(w.fileSpecs.back().defaultSuffix, QString("ppf"));
    const std::string patch = w.Path("edit.ppf");
    w.files.push_back(QString::fromStdString(patch));
    QVERIFY(edit(w));
    QCOMPARE(w.Count("Information"), 1);
    QVERIFY(test::ReadBytes(chd) == image);

    // The same edit on the BIN, in a window of its own, written in place.
    Window other;
    QVERIFY(other.Scan({bin}));
    QVERIFY(OpenAt(other, p.offset));
    QVERIFY(edit(other));
    QVERIFY(other.shown.empty());
    const std::vector<uint8_t> after = test::ReadBytes(bin);
    QVERIFY(after != original);
    const std::string copy = w.Path("copy.bin");
    test::WriteBytes(copy, original);
    QVERIFY(ApplyPpf(copy, patch, false).ok());
    QVERIFY(test::ReadBytes(copy) == after);
  }

  // "BPP" keeps the CLUT flag: 0 stored over mode 8 gives 8 again.
  // A value typed for one find belongs to it alone: opening another find or
  // a change of the lists empties and disables the value field and "Save
  // Changes", and no write follows; the same find opened again keeps them,
  // and Save then writes into that find.
  void headerEditorFollowsTheFindOnView_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("kept");
    QTest::newRow("another row clicked") << 0 << false;
    QTest::newRow("another file scanned") << 1 << false;
    QTest::newRow("list sorted") << 2 << false;
    QTest::newRow("the bad list shown") << 3 << false;
    QTest::newRow("the same row clicked again") << 4 << true;
  }

  void headerEditorFollowsTheFindOnView() {
    QFETCH(int, step);
    QFETCH(bool, kept);
    Window w;
    MainState& s = *w.s;
    TimContainer two;
    two.Add(k4Bit);
    two.Add(k8Bit);
    const std::string first = two.Write(w.Path("TWO.BIN"));
    TimContainer one;
    one.Add(k8Bit20);
    const std::string second = one.Write(w.Path("OTHER.BIN"));
    QVERIFY(w.Scan({first}));
    QVERIFY(OpenAt(w, two.offsets[0]));
    const std::vector<uint8_t> before = test::ReadBytes(first);
    const std::vector<uint8_t> otherBefore = test::ReadBytes(second);

    ClickInfoRow(s, InfoRowOf(s, "Image Org X"));
    s.valueField->setText("4464");
    switch (step) {
      case 0:
        QVERIFY(OpenAt(w, two.offsets[1]));
        break;
      case 1:
        QVERIFY(w.Scan({second}));
        break;
      case 2:
        w.ClickHeader(ListId::kGood, 1);
        break;
      case 3:
        s.listTabs->setCurrentIndex(int(ListId::kBad));
        break;
      default:
        QVERIFY(OpenAt(w, two.offsets[0]));
    }
    QCOMPARE(s.valueField->text(), kept ? QString("4464") : QString());
    QCOMPARE(s.valueField->isEnabled(), kept);
    QCOMPARE(s.saveChangesButton->isEnabled(), kept);

    QTest::mouseClick(s.saveChangesButton, Qt::LeftButton);
    QVERIFY(w.WaitForWork());
    QVERIFY2(w.shown.empty(), w.shown.empty() ? "" : qPrintable(w.shown.back().text));
    QVERIFY(test::ReadBytes(second) == otherBefore);
    std::vector<uint8_t> expected = before;
    if (kept) {
      const uint64_t at = two.offsets[0] + 20 + 64 + 4;  // image block header, org x
      expected[at] = 4464 & 0xFF;
      expected[at + 1] = 4464 >> 8;
    }
    QVERIFY(test::ReadBytes(first) == expected);
  }

  void bppKeepsTheClutFlag() {
    Window w;
    MainState& s = *w.s;
    const Placed p = PlaceFind(w, false);
    QVERIFY(w.Scan({p.path}));
    QVERIFY(OpenAt(w, p.offset));
    ClickInfoRow(s, InfoRowOf(s, "BPP"));
    QCOMPARE(s.valueField->text(), QString("8"));
    s.valueField->setText("1");
    QTest::mouseClick(s.saveChangesButton, Qt::LeftButton);
    QVERIFY(w.WaitForWork());
    QVERIFY(w.shown.empty());
    QCOMPARE(test::ReadBytes(p.path)[p.offset + 4], uint8_t{9});
    QCOMPARE(s.entry.header.kind, uint8_t{kKind8Clut});
  }
};

ZP_APP_TEST("edit_test", EditTest);
#include "edit_test.moc"
