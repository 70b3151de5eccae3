// Editing in other programs from the window: "Save Image to Indexed PNG...",
// "&Import PNG..." and "Write Patches Instead of Images" with
// "&Replace TIM...", driven through the real window.
#include <QComboBox>
#include <QFile>

#include "app/main_menu.h"
#include "app_test_main.h"
#include "io/picture_edit.h"
#include "io/ppf.h"
#include "window_harness.h"

using namespace zp;
using namespace zp::test;

namespace {

// A 4-bit find with two CLUTs (8 x 4 pixels), a 16-bit find and a mixed
// find, in row order.
const TimSpec k4Bit = {.mode = 8,
                       .clutColours = 16,
                       .clutCount = 2,
                       .clut = {0x001F, 0x03E0, 0x7C00, 0x7FFF, 0x0000, 0x8000},
                       .width = 2,
                       .height = 4,
                       .data = Pattern(16)};
const TimSpec k16Bit = {.mode = 2, .width = 3, .height = 2, .data = Pattern(12)};
const TimSpec kMixed = {.mode = 4, .width = 2, .height = 2};

// The byte of the first pixel of the 4-bit find: header 8, CLUT block 12 +
// 2 x 16 x 2, image block header 12.
constexpr uint64_t kFirstPixelByte = 8 + 12 + 64 + 12;

struct Fixture {
  TimContainer c;
  std::string path;
};

Fixture WriteFinds(Window& w) {
  Fixture f;
  for (const TimSpec& spec : {k4Bit, k16Bit, kMixed}) f.c.Add(spec);
  f.path = f.c.Write(w.Path("CONT.BIN"));
  return f;
}

void SelectClut(MainState& s, int index) {
  s.clutSelector->setCurrentIndex(index);
  app::OnClutChanged(s);
}

bool BackupExists(const std::string& path) {
  return QFile::exists(QString::fromStdString(path + ".bak"));
}

}  // namespace

class PictureWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // The picture holds the stored indices and the CLUT on view; the same
  // picture imported back writes nothing, one index changed writes exactly
  // that nibble (after a backup), and the view shows the find as it now is.
  void indexedPngRoundTrip() {
    Window w;
    MainState& s = *w.s;
    const Fixture f = WriteFinds(w);
    QVERIFY(w.Scan({f.path}));
    // The scan opened its first find, which has a picture.
    QCOMPARE(s.selectedIndex, size_t(0));
    QVERIFY(w.ItemEnabled(app::kItemSaveIndexedPng));
    QVERIFY(w.ItemEnabled(app::kItemImportPng));
    w.Open(ListId::kGood, 2);  // the mixed find has no picture
    QVERIFY(!w.ItemEnabled(app::kItemSaveIndexedPng));
    QVERIFY(!w.ItemEnabled(app::kItemImportPng));
    w.Open(ListId::kGood, 0);
    QVERIFY(w.ItemEnabled(app::kItemSaveIndexedPng));
    QVERIFY(w.ItemEnabled(app::kItemImportPng));
    SelectClut(s, 1);

    app::RunItem(s, app::kItemSaveIndexedPng);
    QVERIFY(w.WaitForWork());
    const std::string png = IndexedPngFileName(w.work, f.path, f.c.offsets[0], kKind4Clut, 2);
    QCOMPARE(w.shown.back().caption, QString("Good"));
    QVERIFY2(w.shown.back().text.contains(QString::fromStdString(png)),
             qPrintable(w.shown.back().text));
    Result<PngPicture> picture = ReadPicture(png);
    QVERIFY(picture.ok());
    QVERIFY(picture->indexed);
    QCOMPARE(int(picture->palette.size()), 16);
    QCOMPARE(picture->width, 8u);
    QCOMPARE(picture->height, 4u);
    const std::vector<uint8_t> data = Pattern(16);
    for (size_t i = 0; i < picture->indices.size(); ++i) {
      const uint8_t byte = data[i / 2];
      QCOMPARE(picture->indices[i], uint8_t(i % 2 == 0 ? byte & 15 : byte >> 4));
    }

    const std::vector<uint8_t> before = test::ReadBytes(f.path);
    w.files.push_back(QString::fromStdString(png));
    app::RunItem(s, app::kItemImportPng);
    QVERIFY(w.WaitForWork());
    QCOMPARE(w.fileSpecs.back().defaultSuffix, QString("png"));
    QCOMPARE(w.shown.back().text, QString("The PNG changes nothing; nothing was written."));
    QVERIFY(test::ReadBytes(f.path) == before);
    QVERIFY(!BackupExists(f.path));

    picture->indices[0] ^= 3;
    QVERIFY(WritePicture(png, *picture).ok());
    w.files.push_back(QString::fromStdString(png));
    app::RunItem(s, app::kItemImportPng);
    QVERIFY(w.WaitForWork());
    QCOMPARE(w.shown.back().text, QString("PNG was imported successfully!"));
    std::vector<uint8_t> expected = before;
    expected[f.c.offsets[0] + kFirstPixelByte] ^= 3;
    QVERIFY(test::ReadBytes(f.path) == expected);
    QVERIFY(test::ReadBytes(f.path + ".bak") == before);
    QCOMPARE(s.clutSelector->currentIndex(), 1);
    QCOMPARE(int(s.entry.pixels.front()), int(picture->indices[0]));
  }

  // What the import refuses is shown as an "Error" naming the cause, and
  // nothing is written.
  void importRefusals_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("index");  // of the first pixel; -1: truecolour
    QTest::addColumn<QString>("says");
    QTest::newRow("another size") << 0 << 4 << 4 << 0 << "is 4x4 pixels, the find 8x4";
    QTest::newRow("index a 4-bit find cannot hold") << 0 << 8 << 4 << 16 << "index 16";
    QTest::newRow("16-bit find, another size") << 1 << 3 << 3 << -1 << "the find 3x2";
  }

  void importRefusals() {
    QFETCH(int, row);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, index);
    QFETCH(QString, says);
    Window w;
    MainState& s = *w.s;
    const Fixture f = WriteFinds(w);
    QVERIFY(w.Scan({f.path}));
    w.Open(ListId::kGood, row);
    PngPicture picture;
    picture.width = uint32_t(width);
    picture.height = uint32_t(height);
    const size_t count = size_t(width) * size_t(height);
    if (index >= 0) {
      picture.indexed = true;
      picture.palette.assign(256, Rgba8{0, 0, 0, 255});
      picture.indices.assign(count, 0);
      picture.indices[0] = uint8_t(index);
    } else {
      picture.rgba.assign(count, Rgba8{8, 16, 24, 255});
    }
    const std::string png = w.Path("edited.png");
    QVERIFY(WritePicture(png, picture).ok());
    const std::vector<uint8_t> before = test::ReadBytes(f.path);

    w.files.push_back(QString::fromStdString(png));
    app::RunItem(s, app::kItemImportPng);
    QVERIFY(w.WaitForWork());
    QCOMPARE(w.shown.back().caption, QString("Error"));
    QVERIFY2(w.shown.back().text.contains(says), qPrintable(w.shown.back().text));
    QVERIFY(test::ReadBytes(f.path) == before);
    QVERIFY(!BackupExists(f.path));
  }

  // With "Write Patches Instead of Images" checked, Replace and Import PNG
  // ask for a patch file after their own file and leave the container (and
  // its backup) alone; the patch applied to a copy gives what the write
  // gives unchecked, and undone gives the copy back. A cancelled patch
  // dialog writes nothing and shows nothing.
  void writesBecomePatches_data() {
    QTest::addColumn<int>("item");
    QTest::newRow("replace") << int(app::kItemReplaceTim);
    QTest::newRow("import") << int(app::kItemImportPng);
  }

  void writesBecomePatches() {
    QFETCH(int, item);
    Window w;
    MainState& s = *w.s;
    const Fixture f = WriteFinds(w);
    QVERIFY(w.Scan({f.path}));
    w.Open(ListId::kGood, 0);
    const std::vector<uint8_t> before = test::ReadBytes(f.path);

    // The file the command reads: a TIM of the find's size, or its picture
    // with one index changed.
    std::string input;
    if (item == app::kItemReplaceTim) {
      TimSpec changed = k4Bit;
      changed.data[3] ^= 0x55;
      input = w.Path("new.tim");
      test::WriteBytes(input, BuildTim(changed));
    } else {
      app::RunItem(s, app::kItemSaveIndexedPng);
      QVERIFY(w.WaitForWork());
      input = IndexedPngFileName(w.work, f.path, f.c.offsets[0], kKind4Clut, 1);
      Result<PngPicture> picture = ReadPicture(input);
      QVERIFY(picture.ok());
      picture->indices[5] ^= 9;
      QVERIFY(WritePicture(input, *picture).ok());
    }

    app::SetItemChecked(s, app::kItemWritePatches, true);
    const size_t shownBefore = w.shown.size();
    w.files.push_back(QString::fromStdString(input));  // then the patch dialog is cancelled
    app::RunItem(s, item);
    QVERIFY(w.WaitForWork());
    QCOMPARE(w.shown.size(), shownBefore);
    QCOMPARE(w.fileSpecs.back().defaultSuffix, QString("ppf"));
    QVERIFY(w.fileSpecs.back().save);
    QCOMPARE(w.fileSpecs.back().fileName, QString("CONT.BIN.ppf"));

    const std::string patch = w.Path("out/change.ppf");
    w.files.push_back(QString::fromStdString(input));
    w.files.push_back(QString::fromStdString(patch));
    app::RunItem(s, item);
    QVERIFY(w.WaitForWork());
    QCOMPARE(w.shown.back().caption, QString("Information"));
    QVERIFY2(w.shown.back().text.contains(QString::fromStdString(patch)),
             qPrintable(w.shown.back().text));
    QVERIFY(test::ReadBytes(f.path) == before);
    QVERIFY(!BackupExists(f.path));

    app::SetItemChecked(s, app::kItemWritePatches, false);
    w.files.push_back(QString::fromStdString(input));
    app::RunItem(s, item);
    QVERIFY(w.WaitForWork());
    const std::vector<uint8_t> after = test::ReadBytes(f.path);
    QVERIFY(after != before);
    QVERIFY(test::ReadBytes(f.path + ".bak") == before);

    const std::string copy = w.Path("copy.bin");
    test::WriteBytes(copy, before);
    QVERIFY(ApplyPpf(copy, patch, false).ok());
    QVERIFY(test::ReadBytes(copy) == after);
    QVERIFY(ApplyPpf(copy, patch, true).ok());
    QVERIFY(test::ReadBytes(copy) == before);
  }

  // With "Lenient Header Check" on, a find whose flag word carries junk
  // above the mode takes an edited picture; its flag word stays as stored.
  void importIntoALenientFind() {
    Window w;
    MainState& s = *w.s;
    TimSpec dirty = k4Bit;
    dirty.flagBits = 0x7C40;  // flag word 0x00007C48
    TimContainer c;
    c.Add(dirty);
    const std::string path = c.Write(w.Path("DIRTY.BIN"));
    s.items[app::kItemLenient]->trigger();
    QVERIFY(w.Scan({path}));
    QCOMPARE(int(s.lists.bad.size()), 1);
    w.Open(ListId::kBad, 0);
    app::RunItem(s, app::kItemSaveIndexedPng);
    QVERIFY(w.WaitForWork());
    const std::string png = IndexedPngFileName(w.work, path, c.offsets[0], kKind4Clut, 1);
    Result<PngPicture> picture = ReadPicture(png);
    QVERIFY(picture.ok());
    picture->indices[0] ^= 3;
    QVERIFY(WritePicture(png, *picture).ok());

    const std::vector<uint8_t> before = test::ReadBytes(path);
    w.files.push_back(QString::fromStdString(png));
    app::RunItem(s, app::kItemImportPng);
    QVERIFY(w.WaitForWork());
    QCOMPARE(w.shown.back().text, QString("PNG was imported successfully!"));
    std::vector<uint8_t> expected = before;
    expected[c.offsets[0] + kFirstPixelByte] ^= 3;
    QVERIFY(test::ReadBytes(path) == expected);
  }
};

ZP_APP_TEST("picture_window_test", PictureWindowTest);
#include "picture_window_test.moc"
