// The BMP files for editing, palette files and PNG files read back with
// Qt's own image readers, independent of the code that writes them.
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include "io/bmp_edit.h"
#include "io/png_writer.h"
#include "support/file_helpers.h"
#include "support/tim_builder.h"
#include "view/decode.h"
#include "view/entry.h"
#include "view/palette_file.h"

using namespace zp;
using test::BuildTim;

class ImageFilesQImageTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;

  std::string Path(const char* name) { return dir_.filePath(name).toStdString(); }

  Entry Open(const std::string& path) {
    Result<Entry> e = OpenEntry(path, 0, handmade::ReadBytes(path).size());
    if (!e) qFatal("%s", e.message().c_str());
    return *e;
  }

 private slots:
  void editBmpsLoadWithTheirPixels_data() {
    QTest::addColumn<int>("which");
    QTest::newRow("4-bit, 2 CLUTs, second") << 0;
    QTest::newRow("8-bit, small CLUT") << 1;
    QTest::newRow("16-bit with STP") << 2;
    QTest::newRow("24-bit, odd width") << 3;
  }

  void editBmpsLoadWithTheirPixels() {
    QFETCH(int, which);
    std::vector<uint16_t> clut(32);
    for (size_t i = 0; i < clut.size(); ++i) clut[i] = uint16_t(i * 0x0843 | (i % 2 ? 0x8000 : 0));
    std::vector<uint8_t> data(64);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 29 + 3);
    const test::TimSpec specs[] = {
        {.mode = 8,
         .clutColours = 16,
         .clutCount = 2,
         .clut = clut,
         .width = 2,
         .height = 3,
         .data = data},
        {.mode = 9,
         .clutColours = 20,
         .clutCount = 1,
         .clut = clut,
         .width = 3,
         .height = 3,
         .data = data},
        {.mode = 2, .width = 3, .height = 2, .data = data},
        {.mode = 3, .width = 5, .height = 2, .data = data},
    };
    const int clutOnView = which == 0 ? 1 : 0;
    const std::string tim = Path("find.tim");
    handmade::WriteBytes(tim, BuildTim(specs[which]));
    Entry e = Open(tim);
    Result<Rendered> shown = Render(e, PaletteFromClut(e), {.clut = clutOnView});
    QVERIFY(shown.ok());
    const std::string bmp = Path("find_edt.bmp");
    Status s = WriteEditFiles(e, clutOnView, shown->display, tim, 0, bmp);
    QVERIFY2(s.ok(), s.message().c_str());
    Result<Image> want = EditImage(e, clutOnView, shown->display);
    QVERIFY(want.ok());

    QImage img(QString::fromStdString(bmp), "BMP");
    QVERIFY(!img.isNull());
    QCOMPARE(uint32_t(img.width()), want->width);
    QCOMPARE(uint32_t(img.height()), want->height);
    for (uint32_t y = 0; y < want->height; ++y)
      for (uint32_t x = 0; x < want->width; ++x)
        QCOMPARE(img.pixel(int(x), int(y)) & 0xFFFFFFu, want->At(x, y) & 0xFFFFFFu);
  }

  void paletteFileLoads() {
    const std::string path = Path("palettes/x_pal.bmp");
    std::vector<Rgb> row = RandomPaletteRow(11);
    QVERIFY(WritePaletteFile(path, row).ok());
    QImage img(QString::fromStdString(path), "BMP");
    QVERIFY(!img.isNull());
    QCOMPARE(img.width(), 512);
    QCOMPARE(img.height(), 1);
    for (int x = 0; x < 512; ++x) QCOMPARE(RgbOf(img.pixel(x, 0)), row[size_t(x)]);
  }

  void pngLoadsWithSixteenBitSamples() {
    Image rgba{3, 2, {0xFF010000, 0x00000000, 0xFFF8F8F8, 0xFF102030, 0x80FFFFFF, 0xFF000000}};
    const std::string path = Path("images/x.png");
    QVERIFY(WritePng(path, rgba).ok());
    QImage img(QString::fromStdString(path), "PNG");
    QVERIFY(!img.isNull());
    QCOMPARE(img.depth(), 64);
    for (int i = 0; i < 6; ++i) {
      const uint32_t v = rgba.pixels[size_t(i)];
      const QRgba64 got = img.pixelColor(i % 3, i / 3).rgba64();
      QCOMPARE(int(got.red()), int((v >> 16) & 0xFF) * 256);
      QCOMPARE(int(got.green()), int((v >> 8) & 0xFF) * 256);
      QCOMPARE(int(got.blue()), int(v & 0xFF) * 256);
      QCOMPARE(int(got.alpha()), int(v >> 24) * 256);
    }
  }
};

QTEST_GUILESS_MAIN(ImageFilesQImageTest)
#include "image_files_qimage_test.moc"
