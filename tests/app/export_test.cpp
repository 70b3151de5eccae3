// The "&Operations" commands driven through the window: the PNG commands
// and their file names, the batch and its Stop, "&Extract TIM...", the BMP
// round trip and "&Replace TIM...", with the messages each one shows.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include "app_test_main.h"
#include "core/file_io.h"
#include "io/write_journal.h"
#include "window_harness.h"

using namespace zp;
using namespace zp::test;

namespace {

// The finds of the test container, in row order. Each has its own size in
// pixels, so a PNG shows which find it came from.
struct Find {
  const char* name;
  QSize pixels;
  TimSpec spec;
};

std::vector<Find> Finds() {
  return {
      {"000001_G_4c",
       {8, 4},
       {.mode = 8,
        .clutColours = 16,
        .clutCount = 2,
        .clut = {0x001F, 0x03E0, 0x7C00, 0x7FFF, 0x0000, 0x8000},
        .width = 2,
        .height = 4,
        .data = Pattern(16)}},
      {"000002_G_16nc", {3, 2}, {.mode = 2, .width = 3, .height = 2, .data = Pattern(12)}},
      {"000003_G_16c",
       {2, 2},
       {.mode = 10,
        .clutColours = 16,
        .clutCount = 2,
        .width = 2,
        .height = 2,
        .data = Pattern(8)}},
      {"000004_G_8nc", {4, 3}, {.mode = 1, .width = 2, .height = 3, .data = Pattern(12)}},
      {"000005_G_8c",
       {8, 2},
       {.mode = 9,
        .clutColours = 256,
        .clutCount = 1,
        .clut = {0x001F, 0x03E0, 0x7C00},
        .width = 4,
        .height = 2,
        .data = Pattern(16)}},
      {"000006_G_Mix04", {}, {.mode = 4, .width = 2, .height = 2}},
  };
}

constexpr const char* kContainer = "CONT.BIN";

std::string WriteFinds(Window& w, TimContainer* out = nullptr) {
  TimContainer c;
  for (const Find& f : Finds()) c.Add(f.spec);
  if (out) *out = c;
  return c.Write(w.Path(kContainer));
}

QStringList Images(const Window& w) {
  return QDir(QString::fromStdString(w.work + "images"))
      .entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

QString Png(const char* row, int k) {
  return QStringLiteral("%1_%2_image%3.png").arg(kContainer).arg(row).arg(k);
}

QSize PngSize(const Window& w, const QString& name) {
  return QImage(QString::fromStdString(w.work + "images/") + name).size();
}

// The bytes of find `row` as they lie in the container.
std::vector<uint8_t> FindBytes(int row) {
  return BuildTim(Finds()[size_t(row)].spec);
}

void SelectClut(MainState& s, int index) {
  s.clutSelector->setCurrentIndex(index);
  app::OnClutChanged(s);
}

// Tears 44 of the 64 bytes at `at` of the file at `path` as a write cut short
// would, with the journal that write left beside it; the torn bytes, or
// nothing when the file cannot be read.
std::vector<uint8_t> LeaveInterruptedWrite(const std::string& path, uint64_t at) {
  const std::vector<uint8_t> before = test::ReadBytes(path);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || before.size() < at + 64) return {};
  Journal j = JournalOf(st);
  std::vector<uint8_t> torn = before;
  for (uint64_t i = at + 20; i < at + 64; ++i) torn[i] ^= 0xFF;
  j.ranges = {{at, std::vector<uint8_t>(before.begin() + long(at), before.begin() + long(at) + 64),
               std::vector<uint8_t>(torn.begin() + long(at), torn.begin() + long(at) + 64)}};
  test::WriteBytes(path, torn);
  test::WriteBytes(JournalPathOf(path), EncodeJournal(j));
  return torn;
}

}  // namespace

class ExportTest : public QObject {
  Q_OBJECT

 private slots:
  void pngCommands_data() {
    QTest::addColumn<int>("item");
    QTest::addColumn<int>("row");   // the find on view
    QTest::addColumn<int>("clut");  // the CLUT on view, from 0
    QTest::addColumn<QStringList>("files");
    QTest::newRow("first palette, CLUT 2 on view")
        << 7 << 0 << 1 << QStringList{Png("000001_G_4c", 2)};
    QTest::newRow("first palette, no CLUT") << 7 << 1 << 0 << QStringList{Png("000002_G_16nc", 0)};
    QTest::newRow("all palettes, two CLUTs")
        << 8 << 0 << 1 << QStringList{Png("000001_G_4c", 1), Png("000001_G_4c", 2)};
    QTest::newRow("all palettes, 16-bit with CLUT flag")
        << 8 << 2 << 0 << QStringList{Png("000003_G_16c", 1), Png("000003_G_16c", 2)};
    QTest::newRow("all palettes, no CLUT") << 8 << 3 << 0 << QStringList{Png("000004_G_8nc", 0)};
    QTest::newRow("batch, first palette")
        << 9 << 0 << 1
        << QStringList{Png("000001_G_4c", 1), Png("000002_G_16nc", 0), Png("000003_G_16c", 1),
                       Png("000004_G_8nc", 0), Png("000005_G_8c", 1)};
    QTest::newRow("batch, all palettes")
        << 10 << 0 << 0
        << QStringList{Png("000001_G_4c", 1),  Png("000001_G_4c", 2),  Png("000002_G_16nc", 0),
                       Png("000003_G_16c", 1), Png("000003_G_16c", 2), Png("000004_G_8nc", 0),
                       Png("000005_G_8c", 1)};
  }

  void pngCommands() {
    QFETCH(int, item);
    QFETCH(int, row);
    QFETCH(int, clut);
    QFETCH(QStringList, files);
    Window w;
    MainState& s = *w.s;
    QVERIFY(w.Scan({WriteFinds(w)}));
    w.Open(ListId::kGood, row);
    if (clut > 0) SelectClut(s, clut);
    w.shown.clear();

    app::RunItem(s, item);
    QVERIFY(w.WaitForWork());
    QCOMPARE(Images(w), files);
    for (const QString& f : files) {
      const int r = f.mid(int(strlen(kContainer)) + 1, 6).toInt() - 1;
      QCOMPARE(PngSize(w, f), Finds()[size_t(r)].pixels);
    }
    QCOMPARE(int(w.shown.size()), 1);
    QCOMPARE(w.shown.back().caption, QString("Good"));
    const QString images = QString::fromStdString(w.work + "images/");
    if (item == 7) {
      QCOMPARE(w.shown.back().text,
               QString("File succesfully saved as:\r\n\"%1%2\"").arg(images, files.front()));
      QCOMPARE(std::max(0, s.clutSelector->currentIndex()), clut);
    } else {
      QString text = QString("File(s) succesfully saved at \"%1\" directory!").arg(images);
      if (item >= 9) text += "\r\n1 find was skipped (0 could not be opened, 1 without an image).";
      QCOMPARE(w.shown.back().text, text);
    }
    if (item == 8) QCOMPARE(std::max(0, s.clutSelector->currentIndex()), clut);
    // The window is whole again: lists, "&File" and Stop as before.
    QVERIFY(w.ItemEnabled(app::kItemFile));
    QVERIFY(w.List(ListId::kGood)->isEnabled());
    QVERIFY(!s.stopButton->isEnabled());
    QVERIFY(s.readyToPaint);
  }

  // A list the user sorted by Size, descending, is put back into row order:
  // every file pairs a find's Name with that find's picture.
  void batchAfterSortBySizePairsNamesAndFinds() {
    Window w;
    MainState& s = *w.s;
    QVERIFY(w.Scan({WriteFinds(w)}));
    app::SortCurrentList(s, 1);
    app::SortCurrentList(s, 1);
    QCOMPARE(w.Cell(ListId::kGood, 0, 0), QString("000005_G_8c"));

    app::RunItem(s, app::kItemSaveAllImages);
    QVERIFY(w.WaitForWork());
    const QStringList files = Images(w);
    QCOMPARE(files.size(), 5);
    for (const QString& f : files) {
      const int r = f.mid(int(strlen(kContainer)) + 1, 6).toInt() - 1;
      QCOMPARE(PngSize(w, f), Finds()[size_t(r)].pixels);
    }
    QCOMPARE(w.Cell(ListId::kGood, 0, 0), QString("000001_G_4c"));
  }

  // Stop between rows ends the batch; the files written stay and the
  // message says how far it went. A stop request left over from before
  // does not stop the next batch.
  void batchStopsBetweenRows() {
    Window w;
    MainState& s = *w.s;
    TimContainer c;
    constexpr int kFinds = 12;
    for (int i = 0; i < kFinds; ++i) {
      c.Add({.mode = 2, .width = 160, .height = 160, .data = Pattern(160 * 160 * 2)});
    }
    QVERIFY(w.Scan({c.Write(w.Path("MANY.BIN"))}));
    QCOMPARE(w.Rows(ListId::kGood), kFinds);

    QTimer stopper;
    bool sawLocked = false;
    QObject::connect(&stopper, &QTimer::timeout, [&] {
      if (!s.stopButton->isEnabled()) return;
      sawLocked = !w.ItemEnabled(app::kItemFile) && !w.List(ListId::kGood)->isEnabled();
      if (s.progressBar->value() >= 2) s.stopButton->click();
    });
    stopper.start(0);
    app::RunItem(s, app::kItemSaveAllImages);
    QVERIFY(w.WaitForWork());
    stopper.stop();
    QVERIFY(sawLocked);
    const int written = int(Images(w).size());
    QVERIFY2(written >= 2 && written < kFinds, qPrintable(QString::number(written)));
    QCOMPARE(w.shown.back().caption, QString("Good"));
    QVERIFY(w.shown.back().text.contains(
        QString("Stopped after %1 of %2 finds.").arg(written).arg(kFinds)));

    QVERIFY(s.cancel);
    QDir(QString::fromStdString(w.work + "images")).removeRecursively();
    app::RunItem(s, app::kItemSaveAllImages);
    QVERIFY(w.WaitForWork());
    QCOMPARE(int(Images(w).size()), kFinds);
  }

  // The batch encodes on every core, and Stop drops what is not yet
  // written: the files left are whole PNGs of the first rows, one after
  // another with no gap, no scratch file stays beside them, and the message
  // counts exactly those rows.
  void batchStoppedOnEveryCoreLeavesWholeFilesOfTheFirstRows() {
    Window w;
    MainState& s = *w.s;
    TimContainer c;
    constexpr int kFinds = 24;
    for (int i = 0; i < kFinds; ++i)
      c.Add({.mode = 2, .width = 192, .height = 192, .data = Pattern(192 * 192 * 2)});
    QVERIFY(w.Scan({c.Write(w.Path("POOL.BIN"))}));
    QCOMPARE(w.Rows(ListId::kGood), kFinds);

    QTimer stopper;
    QObject::connect(&stopper, &QTimer::timeout, [&] {
      if (s.stopButton->isEnabled() && s.progressBar->value() >= 3) s.stopButton->click();
    });
    stopper.start(0);
    app::RunItem(s, app::kItemSaveAllImages);
    QVERIFY(w.WaitForWork());
    stopper.stop();

    const QDir images(QString::fromStdString(w.work + "images"));
    const QStringList all =
        images.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    const int written = int(all.size());
    QVERIFY2(written >= 3 && written < kFinds, qPrintable(all.join(' ')));
    for (int r = 0; r < written; ++r) {
      const QString name =
          QStringLiteral("POOL.BIN_%1_G_16nc_image0.png").arg(r + 1, 6, 10, QChar('0'));
      QCOMPARE(all[r], name);
      QCOMPARE(QImage(images.filePath(name)).size(), QSize(192, 192));
    }
    QCOMPARE(w.Count("Good"), 1);
    QVERIFY2(w.shown.back().text.endsWith(
                 QString("\r\nStopped after %1 of %2 finds.").arg(written).arg(kFinds)),
             qPrintable(w.shown.back().text));
    QVERIFY(!s.stopButton->isEnabled());
    QVERIFY(w.ItemEnabled(app::kItemFile));
  }

  // A file that cannot be written in the middle ends the batch there: the
  // files before it are written, none after it, whatever the pool had
  // encoded meanwhile, and the message counts the files written.
  void batchFailureInTheMiddleEndsItInOrder() {
    Window w;
    MainState& s = *w.s;
    TimContainer c;
    constexpr int kFinds = 10;
    for (int i = 0; i < kFinds; ++i)
      c.Add({.mode = 2, .width = 64, .height = 64, .data = Pattern(64 * 64 * 2)});
    QVERIFY(w.Scan({c.Write(w.Path("MID.BIN"))}));
    const QString images = QString::fromStdString(w.work + "images/");
    // A folder (not empty) where the fourth row's file goes.
    QVERIFY(QDir().mkpath(images + "MID.BIN_000004_G_16nc_image0.png/inside"));
    w.shown.clear();
    app::RunItem(s, app::kItemSaveAllImages);
    QVERIFY(w.WaitForWork());
    QCOMPARE(w.Count("Good"), 0);
    QCOMPARE(w.Count("Error"), 1);
    QVERIFY2(w.shown.back().text.contains("The export stopped; 3 files were saved"),
             qPrintable(w.shown.back().text));
    const QStringList left =
        QDir(images).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    QCOMPARE(left,
             QStringList({"MID.BIN_000001_G_16nc_image0.png", "MID.BIN_000002_G_16nc_image0.png",
                          "MID.BIN_000003_G_16nc_image0.png", "MID.BIN_000004_G_16nc_image0.png"}));
    QVERIFY(QFileInfo(images + left.back()).isDir());
  }

  // The batch's files are export-all's, byte for byte.
  void batchWritesTheFilesOfExportAll() {
    Window w;
    MainState& s = *w.s;
    const std::string container = WriteFinds(w);
    QVERIFY(w.Scan({container}));
    app::RunItem(s, app::kItemSaveAllImages);
    QVERIFY(w.WaitForWork());
    // The finds without CLUT are drawn through the palette files the
    // window made; export-all reads the same ones.
    const QString other = QString::fromStdString(w.Path("cliwork"));
    const QDir palettes(QString::fromStdString(w.work + "palettes"));
    QVERIFY(QDir().mkpath(other + "/palettes"));
    for (const QString& p : palettes.entryList(QDir::Files))
      QVERIFY(QFile::copy(palettes.filePath(p), other + "/palettes/" + p));
    QProcess cli;
    cli.start(ZP_CLI_PATH, {"export-all", "--work", other, QString::fromStdString(container)});
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), 0);
    const QStringList ours = Images(w);
    QCOMPARE(QDir(other + "/images").entryList(QDir::Files, QDir::Name), ours);
    QCOMPARE(ours.size(), 5);
    for (const QString& name : ours) {
      QFile a(QString::fromStdString(w.work + "images/") + name);
      QFile b(other + "/images/" + name);
      QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
      QVERIFY2(a.readAll() == b.readAll(), qPrintable(name));
    }
  }

  void mixedKindsHaveNoImageCommands() {
    Window w;
    QVERIFY(w.Scan({WriteFinds(w)}));
    w.Open(ListId::kGood, 5);
    for (int item : {7, 8, 12}) QVERIFY2(!w.ItemEnabled(item), qPrintable(QString::number(item)));
    for (int item : {9, 10, 15, 16})
      QVERIFY2(w.ItemEnabled(item), qPrintable(QString::number(item)));
    w.Open(ListId::kGood, 0);
    for (int item : {7, 8, 12}) QVERIFY(w.ItemEnabled(item));
  }

  // A folder that cannot be made: an "Error" box naming the file, and no
  // message of success.
  void failedWritesShowErrorOnly() {
    for (int item : {7, 8, 9}) {
      Window w;
      MainState& s = *w.s;
      QVERIFY(w.Scan({WriteFinds(w)}));
      w.Open(ListId::kGood, 0);
      test::WriteBytes(w.Path("images"), {1});
      w.shown.clear();
      app::RunItem(s, item);
      QVERIFY(w.WaitForWork());
      QCOMPARE(w.Count("Good"), 0);
      QCOMPARE(w.Count("Error"), 1);
      QVERIFY2(w.shown.back().text.contains(QString::fromStdString(w.work + "images/")),
               qPrintable(w.shown.back().text));
      if (item == 9) QVERIFY(w.shown.back().text.contains("0 files were saved"));
      QVERIFY(w.ItemEnabled(app::kItemFile));
    }
  }

  void extractTimOffersItsNameAndCopiesTheFind() {
    Window w;
    MainState& s = *w.s;
    QVERIFY(w.Scan({WriteFinds(w)}));
    w.Open(ListId::kGood, 4);
    const QString out = QString::fromStdString(w.Path("out.tim"));
    w.files.push_back(out);
    app::RunItem(s, app::kItemExtractTim);
    QVERIFY(w.WaitForWork());
    QVERIFY(w.fileSpecs.back().save);
    QCOMPARE(w.fileSpecs.back().fileName, QString("CONT.BIN_5_G_8c.tim"));
    QCOMPARE(test::ReadBytes(out.toStdString()), FindBytes(4));
    QVERIFY(w.shown.empty());

    // A file that cannot be written: "Error" naming it.
    w.files.push_back(QString::fromStdString(w.Path("no/such/folder/out.tim")));
    app::RunItem(s, app::kItemExtractTim);
    QVERIFY(w.WaitForWork());
    QCOMPARE(w.Count("Error"), 1);
    QVERIFY(w.shown.back().text.contains("no/such/folder/out.tim"));
  }

  // An unedited BMP converts back into the very bytes of the find, listed
  // as a new row of the current list that becomes the current one.
  void bmpRoundTrip_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("clut");
    QTest::newRow("4-bit, second CLUT") << 0 << 1;
    QTest::newRow("16-bit") << 1 << 0;
    QTest::newRow("8-bit without CLUT") << 3 << 0;
    QTest::newRow("8-bit with CLUT") << 4 << 0;
  }

  void bmpRoundTrip() {
    QFETCH(int, row);
    QFETCH(int, clut);
    Window w;
    MainState& s = *w.s;
    QVERIFY(w.Scan({WriteFinds(w)}));
    w.Open(ListId::kGood, row);
    if (clut > 0) SelectClut(s, clut);
    const std::vector<Find> finds = Finds();
    const Find& find = finds[size_t(row)];
    const int k = s.clutSelector->count() > 0 ? clut + 1 : 0;
    const QString base = QString::fromStdString(w.work) +
                         QString("for_edit/%1_%2_edt%3").arg(kContainer, find.name).arg(k);

    app::RunItem(s, app::kItemExtractBmp);
    QVERIFY(w.WaitForWork());
    QCOMPARE(w.shown.back().caption, QString("Information"));
    QCOMPARE(w.shown.back().text, QString("File \"%1.bmp\" succesfully saved!\r\n"
                                          "Now you can open this file in any graphics editor.")
                                      .arg(base));
    QCOMPARE(test::ReadBytes((base + ".tim").toStdString()), FindBytes(row));

    const int rows = w.Rows(ListId::kGood);
    w.files.push_back(base + ".bmp");
    app::RunItem(s, app::kItemConvertBmp);
    QVERIFY(w.WaitForWork());
    QCOMPARE(w.shown.back().text, QString("Operation is OK!"));
    QCOMPARE(test::ReadBytes((base + "_new.tim").toStdString()), FindBytes(row));
    QCOMPARE(w.Rows(ListId::kGood), rows + 1);
    const QString suffix = QString(find.name).mid(6);
    QCOMPARE(w.Cell(ListId::kGood, rows, 0),
             QString("%1%2").arg(rows + 1, 6, 10, QChar('0')).arg(suffix));
    QCOMPARE(w.Cell(ListId::kGood, rows, 1), w.Cell(ListId::kGood, row, 1));
    QCOMPARE(w.Cell(ListId::kGood, rows, 2), w.Cell(ListId::kGood, row, 2));
    QCOMPARE(w.SelectedRow(ListId::kGood), rows);
    QCOMPARE(s.entrySource, (base + "_new.tim").toStdString());
    QCOMPARE(s.lists.good.offsets.back(), uint64_t{0});
  }

  void convertWithoutTemplateIsRefused() {
    Window w;
    MainState& s = *w.s;
    test::WriteBytes(w.Path("lonely.bmp"), {'B', 'M'});
    w.files.push_back(QString::fromStdString(w.Path("lonely.bmp")));
    app::RunItem(s, app::kItemConvertBmp);
    QVERIFY(w.WaitForWork());
    QCOMPARE(w.shown.back().caption, QString("Error"));
    QCOMPARE(w.shown.back().text,
             QString("TIM File must be in the same directory as the BMP File!"));
    QCOMPARE(w.Rows(ListId::kGood), 0);
  }

  // Replace: a file of the find's size is written over it (after a backup);
  // another size, or a backup that cannot be made, is refused and nothing
  // is written.
  void replace_data() {
    QTest::addColumn<int>("sizeDelta");
    QTest::addColumn<bool>("backupBlocked");
    QTest::addColumn<QString>("refusal");  // empty: accepted
    QTest::addColumn<int>("grown");        // bytes added to the container after the scan
    QTest::newRow("same size") << 0 << false << QString() << 0;
    QTest::newRow("other size") << 2 << false << QString("TIM sizes must be equal!") << 0;
    QTest::newRow("backup cannot be made") << 0 << true << QString(".bak") << 0;
    QTest::newRow("container grew since the scan")
        << 0 << false << QString("changed its size since the scan") << 1;
  }

  void replace() {
    QFETCH(int, sizeDelta);
    QFETCH(bool, backupBlocked);
    QFETCH(QString, refusal);
    QFETCH(int, grown);
    Window w;
    MainState& s = *w.s;
    TimContainer c;
    const std::string path = WriteFinds(w, &c);
    QVERIFY(w.Scan({path}));
    w.Open(ListId::kGood, 1);
    if (grown > 0) {
      std::vector<uint8_t> bytes = test::ReadBytes(path);
      bytes.resize(bytes.size() + size_t(grown), 0);
      test::WriteBytes(path, bytes);
    }
    const std::vector<uint8_t> before = test::ReadBytes(path);
    if (backupBlocked) QVERIFY(QDir().mkpath(QString::fromStdString(path + ".bak")));

    TimSpec spec = Finds()[1].spec;
    spec.data = std::vector<uint8_t>(12, 0x7A);
    std::vector<uint8_t> replacement = BuildTim(spec);
    replacement.resize(replacement.size() + size_t(sizeDelta), 0);
    test::WriteBytes(w.Path("new.tim"), replacement);
    w.files.push_back(QString::fromStdString(w.Path("new.tim")));
    QVERIFY(app::ItemChecked(s, app::kItemCreateBackup));
    app::RunItem(s, app::kItemReplaceTim);
    QVERIFY(w.WaitForWork());

    const std::vector<uint8_t> after = test::ReadBytes(path);
    if (!refusal.isEmpty()) {
      QCOMPARE(w.shown.back().caption, QString("Error"));
      QVERIFY2(w.shown.back().text.contains(refusal), qPrintable(w.shown.back().text));
      QVERIFY(after == before);
      if (!backupBlocked) QVERIFY(!QFile::exists(QString::fromStdString(path + ".bak")));
      return;
    }
    QCOMPARE(w.shown.back().caption, QString("Information"));
    QCOMPARE(w.shown.back().text, QString("TIM entry was replaced succefully!"));
    std::vector<uint8_t> expected = before;
    std::copy(replacement.begin(), replacement.end(), expected.begin() + long(c.offsets[1]));
    QVERIFY(after == expected);
    QVERIFY(test::ReadBytes(path + ".bak") == before);
    // The view shows the find as it now is in the container.
    QCOMPARE(s.entry.pixels.front(), uint16_t(0x7A7A));
  }

  // Replace runs off the window's thread: "&File" and the lists stay
  // disabled until its outcome is shown, the backup copy moves the progress
  // bar, and a scan asked for meanwhile starts once it has ended.
  void replaceRunsOffTheWindowsThread() {
    Window w;
    MainState& s = *w.s;
    TimContainer c;
    const std::string path = WriteFinds(w, &c);
    QVERIFY(w.Scan({path}));
    const int rows = w.Rows(ListId::kGood);
    w.Open(ListId::kGood, 1);
    TimSpec spec = Finds()[1].spec;
    spec.data = std::vector<uint8_t>(12, 0x7A);
    const std::vector<uint8_t> replacement = BuildTim(spec);
    test::WriteBytes(w.Path("new.tim"), replacement);
    w.files.push_back(QString::fromStdString(w.Path("new.tim")));
    std::vector<int> progress;  // while the Replace holds the window
    QObject::connect(s.progressBar, &QProgressBar::valueChanged, [&](int value) {
      if (app::WorkRunning(s)) progress.push_back(value);
    });

    app::RunItem(s, app::kItemReplaceTim);
    QVERIFY(app::WorkRunning(s));
    QVERIFY(!w.ItemEnabled(app::kItemFile));
    QVERIFY(!w.List(ListId::kGood)->isEnabled());
    QVERIFY(!w.List(ListId::kBad)->isEnabled());
    QVERIFY(w.shown.empty());
    app::ScanNamedFile(s, QString::fromStdString(path));
    QVERIFY(!app::ScanRunning(s));
    QVERIFY(w.WaitForWork());

    QCOMPARE(int(w.shown.size()), 1);
    QCOMPARE(w.shown.back().text, QString("TIM entry was replaced succefully!"));
    QVERIFY(std::find(progress.begin(), progress.end(), 100) != progress.end());
    QCOMPARE(progress.back(), 0);
    const std::vector<uint8_t> after = test::ReadBytes(path);
    QVERIFY(std::equal(replacement.begin(), replacement.end(), after.begin() + long(c.offsets[1])));
    QVERIFY(w.WaitForScan());
    QCOMPARE(w.Rows(ListId::kGood), 2 * rows);
    QVERIFY(w.ItemEnabled(app::kItemFile));
    QVERIFY(w.List(ListId::kGood)->isEnabled());
  }

  // The write-back's big-file question comes from the worker; it is asked
  // through the dialog seam on the window's thread while the worker waits,
  // and its "No" writes nothing and shows nothing more.
  void bigFileQuestionOfAReplaceIsAskedOnTheWindowsThread() {
    Window w;
    MainState& s = *w.s;
    const std::string path = WriteFinds(w);
    QVERIFY(w.Scan({path}));
    w.Open(ListId::kGood, 1);
    const std::vector<uint8_t> before = test::ReadBytes(path);
    const std::string big = w.Path("big.tim");  // sparse, just over the limit
    test::WriteBytes(big, FindBytes(1));
    QVERIFY(::truncate(big.c_str(), off_t(kBigFileLimit + 1)) == 0);
    w.files.push_back(QString::fromStdString(big));
    bool onWindowThread = false, heldMeanwhile = false;
    const auto record = s.dialogs.message;
    s.dialogs.message = [&](QWidget* owner, const app::MessageSpec& m) {
      onWindowThread = QThread::currentThread() == QCoreApplication::instance()->thread();
      heldMeanwhile = app::WorkRunning(s) && !w.ItemEnabled(app::kItemFile);
      return record(owner, m);
    };
    w.buttons.push_back(QMessageBox::No);

    app::RunItem(s, app::kItemReplaceTim);
    QVERIFY(w.WaitForWork());
    QCOMPARE(int(w.shown.size()), 1);
    QCOMPARE(w.shown.back().caption, QString("Confirmation"));
    QVERIFY(onWindowThread);
    QVERIFY(heldMeanwhile);
    QVERIFY(test::ReadBytes(path) == before);
    QVERIFY(!QFile::exists(QString::fromStdString(path + ".bak")));
    QVERIFY(w.ItemEnabled(app::kItemFile));
  }

  // Closing the window while a Replace runs waits for the write-back to
  // end; its outcome is not shown on a window that is going.
  void closeWaitsForARunningReplace() {
    Window w;
    MainState& s = *w.s;
    TimContainer c;
    const std::string path = WriteFinds(w, &c);
    QVERIFY(w.Scan({path}));
    w.Open(ListId::kGood, 1);
    std::vector<uint8_t> expected = test::ReadBytes(path);
    TimSpec spec = Finds()[1].spec;
    spec.data = std::vector<uint8_t>(12, 0x5B);
    const std::vector<uint8_t> replacement = BuildTim(spec);
    std::copy(replacement.begin(), replacement.end(), expected.begin() + long(c.offsets[1]));
    test::WriteBytes(w.Path("new.tim"), replacement);
    w.files.push_back(QString::fromStdString(w.Path("new.tim")));

    app::RunItem(s, app::kItemReplaceTim);
    QVERIFY(app::WorkRunning(s));
    s.window->close();
    QVERIFY(test::ReadBytes(path) == expected);
    QVERIFY(w.shown.empty());
  }

  // A Replace waiting for another program's write says so in the status
  // bar, and its wait ends when the window closes: nothing is written.
  void closeEndsTheWaitForAnotherWriter() {
    Window w;
    MainState& s = *w.s;
    const std::string path = WriteFinds(w);
    QVERIFY(w.Scan({path}));
    w.Open(ListId::kGood, 1);
    const std::vector<uint8_t> before = test::ReadBytes(path);
    TimSpec spec = Finds()[1].spec;
    spec.data = std::vector<uint8_t>(12, 0x3C);
    test::WriteBytes(w.Path("new.tim"), BuildTim(spec));
    w.files.push_back(QString::fromStdString(w.Path("new.tim")));
    FileHandle other(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    QVERIFY(other);
    QCOMPARE(::flock(other.get(), LOCK_EX), 0);

    app::RunItem(s, app::kItemReplaceTim);
    QVERIFY(app::WorkRunning(s));
    QTRY_VERIFY_WITH_TIMEOUT(s.statusText->text().startsWith("Waiting for another program"), 5000);
    s.window->close();
    QVERIFY(test::ReadBytes(path) == before);
    QVERIFY(w.shown.empty());
  }

  // A journal left by an interrupted write is applied when the window opens
  // a find of that container, and a box says so.
  void interruptedWriteIsUndoneWhenAFindIsOpened() {
    Window w;
    TimContainer c;
    const std::string path = WriteFinds(w, &c);
    QVERIFY(w.Scan({path}));
    const std::vector<uint8_t> before = test::ReadBytes(path);
    const std::vector<uint8_t> torn = LeaveInterruptedWrite(path, c.offsets[1]);
    QVERIFY(!torn.empty());
    w.Open(ListId::kGood, 2);
    QVERIFY(w.WaitForWork());  // the undo runs on the worker
    QVERIFY(test::ReadBytes(path) == before);
    QVERIFY(!QFile::exists(QString::fromStdString(JournalPathOf(path))));
    QCOMPARE(w.shown.back().caption, QString("Information"));
    QCOMPARE(w.shown.back().text,
             QString::fromStdString("An interrupted write to \"" + path + "\" was undone"));
    QCOMPARE(w.s->entryOffset, c.offsets[2]);  // then the find is open
  }

  // While another program holds the container, the undo waits on the
  // worker: the window goes on handling events, says what it waits for, and
  // Stop ends the wait with nothing written. Once the other writer is gone,
  // opening the find undoes the write.
  void stopEndsTheWaitToUndoAnInterruptedWrite() {
    Window w;
    MainState& s = *w.s;
    TimContainer c;
    const std::string path = WriteFinds(w, &c);
    QVERIFY(w.Scan({path}));
    const std::vector<uint8_t> before = test::ReadBytes(path);
    const std::vector<uint8_t> torn = LeaveInterruptedWrite(path, c.offsets[1]);
    QVERIFY(!torn.empty());
    {
      FileHandle other(::open(path.c_str(), O_RDWR | O_CLOEXEC));
      QVERIFY(other);
      QCOMPARE(::flock(other.get(), LOCK_EX), 0);
      w.Open(ListId::kGood, 2);
      QVERIFY(app::WorkRunning(s));
      QVERIFY(s.stopButton->isEnabled());
      QTRY_VERIFY_WITH_TIMEOUT(s.statusText->text().startsWith("Waiting for another program"),
                               5000);
      QTest::mouseClick(s.stopButton, Qt::LeftButton);
      QVERIFY(w.WaitForWork(5000));
      QVERIFY(!s.stopButton->isEnabled());
      QVERIFY(test::ReadBytes(path) == torn);
      QVERIFY(QFile::exists(QString::fromStdString(JournalPathOf(path))));
    }
    w.Open(ListId::kGood, 2);
    QVERIFY(w.WaitForWork());
    QVERIFY(test::ReadBytes(path) == before);
    QVERIFY(!QFile::exists(QString::fromStdString(JournalPathOf(path))));
    QCOMPARE(w.shown.back().caption, QString("Information"));
  }

  // A journal not written for this file (a valid CRC, the file's size, but
  // another inode: one shipped beside a downloaded image) is never applied,
  // neither by the window's scan nor by opening a find.
  void aJournalOfAnotherFileChangesNothing() {
    Window w;
    TimContainer c;
    const std::string path = WriteFinds(w, &c);
    QVERIFY(w.Scan({path}));
    const std::vector<uint8_t> before = test::ReadBytes(path);
    struct stat st {};
    QCOMPARE(::stat(path.c_str(), &st), 0);
    Journal j = JournalOf(st);
    j.inode += 1;
    const uint64_t at = c.offsets[1];
    j.ranges = {{at, std::vector<uint8_t>(64, 0xEE),
                 std::vector<uint8_t>(before.begin() + long(at), before.begin() + long(at) + 64)}};
    const std::vector<uint8_t> journal = EncodeJournal(j);
    test::WriteBytes(JournalPathOf(path), journal);
    (void)w.Scan({path});
    w.Open(ListId::kGood, 2);
    QVERIFY(test::ReadBytes(path) == before);
    QVERIFY(test::ReadBytes(JournalPathOf(path)) == journal);
    ::unlink(JournalPathOf(path).c_str());
  }
};

ZP_APP_TEST("export_test", ExportTest);
#include "export_test.moc"
