// The BMP files for editing, palette files and PNG files read back with
// Qt's own image readers, independent of the code that writes them.
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include "app_test_main.h"
#include "io/bmp_edit.h"
#include "io/picture_edit.h"
#include "io/png_writer.h"
#include "support/file_helpers.h"
#include "support/tim_builder.h"
#include "view/decode.h"
#include "view/entry.h"
#include "view/palette_file.h"

using namespace zp;
using test::BuildTim;

// Each test writes files with the program's own writers into a temporary folder, reads them back
// through QImage, and compares what Qt decodes with the image the program holds in memory.
class ImageFilesQImageTest : public QObject {
  Q_OBJECT

 private:
  // Every path the tests use comes from this folder, which QTemporaryDir removes when the test
  // object is destroyed.
  QTemporaryDir dir_;

  // Some names carry a subfolder, such as "palettes/x_pal.bmp", and the test never creates that
  // subfolder before the writer runs.
  std::string Path(const char* name) { return dir_.filePath(name).toStdString(); }

  // The entry starts at offset 0 and spans the whole file, so the file is read once here only to
  // learn its size.
  Entry Open(const std::string& path) {
    Result<Entry> e = OpenEntry(path, 0, test::ReadBytes(path).size());
    // qFatal stops the whole run, because QVERIFY cannot be used in a helper that returns a value
    // instead of void.
    if (!e) qFatal("%s", e.message().c_str());
    return *e;
  }

 private slots:
  void editBmpsLoadWithTheirPixels_data() {
    // Each row gives an index into the specs array of the test below.
    QTest::addColumn<int>("which");
    QTest::newRow("4-bit, 2 CLUTs, second") << 0;
    QTest::newRow("8-bit, small CLUT") << 1;
    QTest::newRow("16-bit with STP") << 2;
    QTest::newRow("24-bit, odd width") << 3;
  }

  void editBmpsLoadWithTheirPixels() {
    QFETCH(int, which);
    std::vector<uint16_t> clut(32);
    // Odd entries get bit 15 set, so the CLUT holds words with that bit both set and clear.
    for (size_t i = 0; i < clut.size(); ++i) clut[i] = uint16_t(i * 0x0843 | (i % 2 ? 0x8000 : 0));
    std::vector<uint8_t> data(64);
    // The 64 bytes exceed what any spec needs; the largest is 5 by 2 pixels at 24 bits, which is
    // 30 bytes.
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
    // Only case 0 has two CLUTs, and its row asks for the second, index 1; every other case views
    // CLUT 0.
    const int clutOnView = which == 0 ? 1 : 0;
    const std::string tim = Path("find.tim");
    test::WriteBytes(tim, BuildTim(specs[which]));
    Entry e = Open(tim);
    // The same shown->display is passed to both WriteEditFiles and EditImage, so the file and the
    // expected image come from one rendering.
    Result<Rendered> shown = Render(e, PaletteFromClut(e), {.clut = clutOnView});
    QVERIFY(shown.ok());
    const std::string bmp = Path("find_edt.bmp");
    Status s = WriteEditFiles(e, clutOnView, shown->display, tim, 0, bmp);
    QVERIFY2(s.ok(), s.message().c_str());
    // EditImage gives the in-memory image that the BMP on disk should hold, pixel for pixel.
    Result<Image> want = EditImage(e, clutOnView, shown->display);
    QVERIFY(want.ok());

    QImage img(QString::fromStdString(bmp), "BMP");
    QVERIFY(!img.isNull());
    QCOMPARE(uint32_t(img.width()), want->width);
    QCOMPARE(uint32_t(img.height()), want->height);
    // Only the low 24 bits (RGB) are compared; the top byte is masked off on both sides.
    for (uint32_t y = 0; y < want->height; ++y)
      for (uint32_t x = 0; x < want->width; ++x)
        QCOMPARE(img.pixel(int(x), int(y)) & 0xFFFFFFu, want->At(x, y) & 0xFFFFFFu);
  }

  void paletteFileLoads() {
    const std::string path = Path("palettes/x_pal.bmp");
    std::vector<Rgb> row = RandomPaletteRow(11);
    // The loop below reads 512 entries of row, so the palette file is expected to be 512 by 1 with
    // one pixel per entry.
    QVERIFY(WritePaletteFile(path, row).ok());
    QImage img(QString::fromStdString(path), "BMP");
    QVERIFY(!img.isNull());
    QCOMPARE(img.width(), 512);
    QCOMPARE(img.height(), 1);
    for (int x = 0; x < 512; ++x) QCOMPARE(RgbOf(img.pixel(x, 0)), row[size_t(x)]);
  }

  void pngLoadsWithSixteenBitSamples() {
    // The image is 3 by 2 with ARGB words, and pixel i sits at x = i % 3, y = i / 3; it includes a
    // fully transparent pixel and a half-transparent one.
    Image rgba{3, 2, {0xFF010000, 0x00000000, 0xFFF8F8F8, 0xFF102030, 0x80FFFFFF, 0xFF000000}};
    const std::string path = Path("images/x.png");
    QVERIFY(WritePng(path, rgba).ok());
    QImage img(QString::fromStdString(path), "PNG");
    QVERIFY(!img.isNull());
    // A depth of 64 means four 16-bit channels.
    QCOMPARE(img.depth(), 64);
    for (int i = 0; i < 6; ++i) {
      const uint32_t v = rgba.pixels[size_t(i)];
      const QRgba64 got = img.pixelColor(i % 3, i / 3).rgba64();
      // Each 8-bit value v must come back as v * 256, with v in the high byte and zero in the low
      // byte. For example, 0xF8 becomes 63488, and the alpha 0x80 of the fifth pixel becomes
      // 32768.
      QCOMPARE(int(got.red()), int((v >> 16) & 0xFF) * 256);
      QCOMPARE(int(got.green()), int((v >> 8) & 0xFF) * 256);
      QCOMPARE(int(got.blue()), int(v & 0xFF) * 256);
      QCOMPARE(int(got.alpha()), int(v >> 24) * 256);
    }
  }

  // Indexed PNGs for other editors, written by libpng: Qt sees a palette
  // image with the stored indices and the widened CLUT, alpha from tRNS.
  void indexedPngLoadsWithItsIndicesAndPalette_data() {
    // Modes 8 and 9 take the indexed path below, and modes 2 and 3 take the RGBA path.
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("transparent");
    QTest::newRow("4-bit") << 8 << false;
    QTest::newRow("4-bit, transparent") << 8 << true;
    QTest::newRow("8-bit, transparent") << 9 << true;
    QTest::newRow("16-bit, transparent") << 2 << true;
    QTest::newRow("24-bit") << 3 << false;
  }

  void indexedPngLoadsWithItsIndicesAndPalette() {
    QFETCH(int, mode);
    QFETCH(bool, transparent);
    // Word 0x0000 is the only entry that turns transparent; 0x8000 stays opaque, because the alpha
    // check below tests w == 0 exactly.
    std::vector<uint16_t> clut = {0x0000, 0x7FFF, 0x8000, 0x001F, 0x03E0, 0x7C00, 0x4210};
    std::vector<uint8_t> data = {0x00, 0x00, 0x10, 0x32, 0x54, 0x66, 0xFF, 0x7F, 0x1F, 0x80};
    const std::string tim = Path("indexed.tim");
    test::WriteBytes(tim, BuildTim({.mode = uint8_t(mode),
                                    .clutColours = uint16_t(mode >= 8 ? 256 : 0),
                                    .clutCount = uint16_t(mode >= 8 ? 1 : 0),
                                    .clut = clut,
                                    .width = 6,
                                    .height = 3,
                                    .data = data,
                                    .seed = 5}));
    const Entry e = Open(tim);
    Result<PngPicture> picture = ExportPicture(e, PaletteFromClut(e), 0, transparent);
    QVERIFY2(picture.ok(), picture.message().c_str());
    const std::string path = Path("indexed/x.png");
    QVERIFY(WritePicture(path, *picture).ok());
    QImage img(QString::fromStdString(path), "PNG");
    QVERIFY(!img.isNull());
    // The width is checked against the width the entry reports, not against the 6 given to
    // BuildTim.
    QCOMPARE(uint32_t(img.width()), uint32_t(e.header.widthPixels));
    QCOMPARE(img.height(), 3);
    if (IsIndexedKind(e.header.kind)) {
      QCOMPARE(img.format(), QImage::Format_Indexed8);
      // Mode 8 gives a 16-entry palette and mode 9 a 256-entry one, even though the CLUT was
      // declared with 256 colours in both cases.
      QCOMPARE(img.colorCount(), mode == 8 ? 16 : 256);
      for (int k = 0; k < int(clut.size()); ++k) {
        const uint16_t w = clut[size_t(k)];
        const QRgb c = img.color(k);
        // Each 5-bit channel, red in the low bits, is widened with rounding. For example, 31 gives
        // 7920 / 31 = 255, 16 gives 4095 / 31 = 132, and 1 gives 270 / 31 = 8.
        QCOMPARE(qRed(c), (int(w & 31) * 255 + 15) / 31);
        QCOMPARE(qGreen(c), (int((w >> 5) & 31) * 255 + 15) / 31);
        QCOMPARE(qBlue(c), (int((w >> 10) & 31) * 255 + 15) / 31);
        QCOMPARE(qAlpha(c), transparent && w == 0 ? 0 : 255);
      }
      // The stored indices must equal the entry's pixels in row-major order.
      for (size_t i = 0; i < e.pixels.size(); ++i)
        QCOMPARE(img.pixelIndex(int(i % img.width()), int(i / img.width())), int(e.pixels[i]));
      // Indexed images end here; the RGBA checks below apply only to modes 2 and 3.
      return;
    }
    for (size_t i = 0; i < size_t(img.width()) * 3; ++i) {
      const QRgb c = img.pixel(int(i % img.width()), int(i / img.width()));
      const Rgba8 want = picture->rgba[i];
      QCOMPARE(qRed(c), int(want.r));
      QCOMPARE(qGreen(c), int(want.g));
      QCOMPARE(qBlue(c), int(want.b));
      // Without transparency every pixel must be opaque, whatever alpha the export computed.
      QCOMPARE(qAlpha(c), int(transparent ? want.a : 255));
      if (mode == 3) {
        // In 24-bit mode the exported colour must also be the raw pixel, with red in the low byte:
        // r | g << 8 | b << 16.
        QCOMPARE(int(want.r | want.g << 8 | want.b << 16), int(e.pixels24[i]));
      }
    }
  }
};

ZP_APP_TEST_GUILESS("image_files_qimage_test", ImageFilesQImageTest);
#include "image_files_qimage_test.moc"
