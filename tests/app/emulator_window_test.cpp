// "&Locate Emulator Dumps..." and "Save &Texture Pack..." driven through the
// window: dumps named here from the TIM words with libxxhash itself lead to
// their finds and CLUT rows, a double-click opens the find through that
// CLUT, and the pack holds the files the command line writes, on a raw disc
// image and on a CHD image of it.
#include <xxhash.h>

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <map>
#include <set>

#include "app_test_main.h"
#include "support/chd_fixtures.h"
#include "support/disc_builder.h"
#include "support/noise.h"
#include "window_harness.h"

using namespace zp;
using namespace zp::test;

namespace {

uint64_t Hash64(const void* data, size_t size) {
  return XXH3_64bits(data, size);
}

struct DiscFind {
  TimSpec spec;
  uint64_t fileOffset = 0;  // in TEX.BIN
  uint64_t position = 0;    // in the raw image
};

constexpr uint32_t kTexSector = 32;

// A raw disc image with SYSTEM.CNF (serial SLUS-12345) and TEX.BIN holding
// a 4-bit find with three CLUT rows, an 8-bit find and a 16-bit find.
struct EmulatorDisc {
  DiscFind four, eight, direct;
  std::string path;

  explicit EmulatorDisc(const std::string& at) : path(at) {
    four = {{.mode = 8,
             .clutColours = 16,
             .clutCount = 3,
             .clut = NoiseWords(48, 1),
             .width = 4,
             .height = 16,
             .data = NoiseBytes(128, 2)},
            100};
    eight = {{.mode = 9,
              .clutColours = 256,
              .clutCount = 1,
              .clut = NoiseWords(256, 3),
              .width = 8,
              .height = 16,
              .data = NoiseBytes(256, 4)},
             2048};
    direct = {{.mode = 2, .width = 16, .height = 16, .data = NoiseBytes(512, 5)}, 2 * 2048};
    test::IsoBuilder iso(kTexSector + 4);
    iso.Volume(22, 2048);
    const std::string cnf = "BOOT = cdrom:\\SLUS_123.45;1\r\n";
    iso.Directory(22, 2048, 22, 2048,
                  {test::DirRecord("SLUS_123.45;1", 31, 100),
                   test::DirRecord("SYSTEM.CNF;1", 30, uint32_t(cnf.size())),
                   test::DirRecord("TEX.BIN;1", kTexSector, 4 * 2048)});
    iso.Put(30, 0, std::vector<uint8_t>(cnf.begin(), cnf.end()));
    for (DiscFind* f : {&four, &eight, &direct}) {
      const uint64_t logical = kTexSector * 2048 + f->fileOffset;
      const std::vector<uint8_t> tim = BuildTim(f->spec);
      std::copy(tim.begin(), tim.end(), iso.bytes.begin() + ptrdiff_t(logical));
      f->position = test::RawPosition(logical);
    }
    test::WriteBytes(path, test::BuildRawImage(iso.bytes));
  }

  // The emulator's name of a 4- or 8-bit find through CLUT row `row`.
  static std::string Upload(const DiscFind& f, size_t row) {
    const bool four = (f.spec.mode & 3) == 0;
    const size_t n = four ? 16 : 256;
    const uint64_t tex = Hash64(f.spec.data.data(), f.spec.data.size());
    const uint64_t pal = Hash64(f.spec.clut.data() + row * f.spec.clutColours, 2 * n);
    return std::string("texupload-") + (four ? "P4" : "P8") + "-" + UpperHex(tex, 16) + "-" +
           UpperHex(pal, 16) + "-" + std::to_string(f.spec.width) + "x" +
           std::to_string(f.spec.height) + "-0-0-" + std::to_string(f.spec.width * (four ? 4 : 2)) +
           "x" + std::to_string(f.spec.height) + "-P0-" + std::to_string(n - 1);
  }
  static std::string VramWrite(const DiscFind& f) {
    const XXH128_hash_t h = XXH3_128bits(f.spec.data.data(), f.spec.data.size());
    return "vram-write-" + UpperHex(h.high64, 16) + UpperHex(h.low64, 16);
  }
};

// A dump as the emulator writes it: a PNG.
void WriteDump(const std::string& path, int side = 8) {
  QImage image(side, side, QImage::Format_ARGB32);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) image.setPixel(x, y, qRgba(x * 7, y * 5, x ^ y, 255));
  QVERIFY(image.save(QString::fromStdString(path), "PNG"));
}

// The files below `folder`, by path from it, with their bytes.
std::map<QString, QByteArray> FilesBelow(const QString& folder) {
  std::map<QString, QByteArray> files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) files[QDir(folder).relativeFilePath(path)] = f.readAll();
  }
  return files;
}

// The row of the list that holds the find at `offset`, or -1.
int RowAt(const MainState& s, ListId id, uint64_t offset) {
  const ResultList& list = s.lists[id];
  for (size_t r = 0; r < list.rows.size(); ++r) {
    const std::optional<size_t> index = RowIndexOfName(list.rows[r].name());
    if (index && list.offsets[*index] == offset) return int(r);
  }
  return -1;
}

// What the window showed of the matches, and the row it answers with.
struct MatchesSeen {
  std::optional<app::DumpMatchesSpec> spec;
  std::function<std::optional<int>(const app::DumpMatchesSpec&)> choose;
  void Install(Window& w) {
    w.s->dialogs.dumpMatches = [this](QWidget*, const app::DumpMatchesSpec& ask) {
      spec = ask;
      return choose ? choose(ask) : std::nullopt;
    };
  }
};

const app::DumpMatchRow* RowOfDump(const app::DumpMatchesSpec& spec, const std::string& dump) {
  for (const app::DumpMatchRow& row : spec.rows)
    if (row.dump == QString::fromStdString(dump)) return &row;
  return nullptr;
}

// The mnemonic letter of a caption, lower case; 0 without one.
QChar Mnemonic(const QString& caption) {
  const qsizetype at = caption.indexOf(QLatin1Char('&'));
  return at < 0 || at + 1 >= caption.size() ? QChar() : caption.at(at + 1).toLower();
}

}  // namespace

class EmulatorWindowTest : public QObject {
  Q_OBJECT

 private:
  // Locates three dumps of `image` (scanned first) and checks each row; the
  // rows, for comparing a CHD image with its BIN.
  static void LocateThree(Window& w, const EmulatorDisc& disc, const std::string& image,
                          MatchesSeen& seen) {
    const std::string dumps = w.Path("dumps/");
    QDir().mkpath(QString::fromStdString(dumps + "sub"));
    const std::string upload = EmulatorDisc::Upload(disc.four, 2) + ".png";
    const std::string vram = EmulatorDisc::VramWrite(disc.direct) + ".png";
    const std::string none = "vram-write-" + std::string(32, '0') + ".png";
    WriteDump(dumps + upload);
    WriteDump(dumps + "sub/" + vram);
    WriteDump(dumps + none);
    QVERIFY(w.Scan({image}));
    seen.Install(w);
    w.buttons = {QMessageBox::Yes};  // a whole folder
    w.folders = {QString::fromStdString(dumps)};
    w.shown.clear();
    app::RunItem(*w.s, app::kItemLocateDumps);
    QVERIFY(w.WaitForWork());
    QVERIFY(seen.spec);
    const app::DumpMatchesSpec& spec = *seen.spec;
    QCOMPARE(spec.summary, QString("2 of 3 dumps located."));
    QCOMPARE(int(spec.rows.size()), 3);
    const app::DumpMatchRow* four = RowOfDump(spec, upload);
    const app::DumpMatchRow* direct = RowOfDump(spec, vram);
    const app::DumpMatchRow* missing = RowOfDump(spec, none);
    QVERIFY(four && direct && missing);
    const ResultList& good = w.s->lists.good;
    QCOMPARE(four->find,
             QString::fromUtf8(
                 good.rows[size_t(RowAt(*w.s, ListId::kGood, disc.four.position))].name()));
    QCOMPARE(four->discFile, QStringLiteral("\\TEX.BIN @ 0x%1").arg(disc.four.fileOffset, 0, 16));
    QCOMPARE(four->clut, QString("3"));
    QVERIFY(four->opens);
    QVERIFY(!four->thumbnail.isNull());
    QCOMPARE(direct->discFile,
             QStringLiteral("\\TEX.BIN @ 0x%1").arg(disc.direct.fileOffset, 0, 16));
    QCOMPARE(direct->clut, QString());
    QVERIFY(!missing->opens);
    QVERIFY2(missing->find.startsWith("not found: "), qPrintable(missing->find));
    QCOMPARE(w.Count("Error"), 0);
  }

 private slots:
  void itemsHaveMnemonicsOfTheirOwn() {
    Window w;
    QList<QChar> others;
    for (const app::ItemRow& row : app::ItemRows()) {
      if (row.menu != app::kItemOperations || row.kind != app::ItemKind::kCommand) continue;
      if (row.item == app::kItemLocateDumps || row.item == app::kItemSaveTexturePack) continue;
      others << Mnemonic(QString::fromUtf8(row.caption));
    }
    for (int item : {app::kItemLocateDumps, app::kItemSaveTexturePack}) {
      const QChar m = Mnemonic(QString::fromUtf8(app::ItemRows()[size_t(item)].caption));
      QVERIFY2(!m.isNull() && !others.contains(m), qPrintable(QString(m)));
      others << m;
      // Both work on the lists, not on the find on view.
      QVERIFY(w.ItemEnabled(item));
    }
  }

  // A folder of dumps: a row per match and per dump not found; a
  // double-click on the 4-bit dump's row opens its find through CLUT 3.
  void locateListsTheMatchesAndOpensTheChosenFind() {
    Window w;
    EmulatorDisc disc(w.Path("GAME.BIN"));
    MatchesSeen seen;
    LocateThree(w, disc, disc.path, seen);
    if (QTest::currentTestFailed()) return;
    seen.spec.reset();

    // Again, choosing the 4-bit find's row; the list is sorted by Size
    // first, so the row is found by its Name, not its place.
    app::SortCurrentList(*w.s, 1);
    seen.choose = [](const app::DumpMatchesSpec& ask) -> std::optional<int> {
      for (size_t r = 0; r < ask.rows.size(); ++r)
        if (ask.rows[r].dump.startsWith("texupload-P4")) return int(r);
      return std::nullopt;
    };
    w.buttons = {QMessageBox::Yes};
    w.folders = {QString::fromStdString(w.Path("dumps/"))};
    app::RunItem(*w.s, app::kItemLocateDumps);
    QVERIFY(w.WaitForWork());
    QVERIFY(seen.spec);
    QCOMPARE(w.s->entryOffset, disc.four.position);
    QCOMPARE(w.SelectedRow(ListId::kGood), RowAt(*w.s, ListId::kGood, disc.four.position));
    QCOMPARE(w.s->clutSelector->currentIndex(), 2);
    QVERIFY(w.s->entry.decoded());
    QVERIFY(!w.s->stopButton->isEnabled());
    QVERIFY(w.ItemEnabled(app::kItemFile));
  }

  // "No" picks files one by one; Cancel asks nothing more; nothing is
  // looked up before a scan.
  void locateTakesFilesAndRefusesEmptyLists() {
    Window w;
    EmulatorDisc disc(w.Path("GAME.BIN"));
    MatchesSeen seen;
    seen.Install(w);
    app::RunItem(*w.s, app::kItemLocateDumps);
    QCOMPARE(w.Count("Error"), 1);
    QVERIFY(!seen.spec);

    QVERIFY(w.Scan({disc.path}));
    const std::string one = w.Path(EmulatorDisc::Upload(disc.eight, 0) + ".png");
    WriteDump(one);
    QStringList asked;
    w.s->dialogs.files = [&](QWidget*, const app::FileDialogSpec&) {
      asked << "files";
      return QStringList{QString::fromStdString(one)};
    };
    w.buttons = {QMessageBox::Cancel};
    app::RunItem(*w.s, app::kItemLocateDumps);
    QVERIFY(w.WaitForWork());
    QVERIFY(asked.isEmpty());
    QVERIFY(!seen.spec);

    w.buttons = {QMessageBox::No};
    app::RunItem(*w.s, app::kItemLocateDumps);
    QVERIFY(w.WaitForWork());
    QCOMPARE(asked.size(), 1);
    QVERIFY(seen.spec);
    QCOMPARE(int(seen.spec->rows.size()), 1);
    QCOMPARE(seen.spec->rows[0].clut, QString("1"));
    QCOMPARE(seen.spec->summary, QString("1 of 1 dumps located."));
  }

  // Stop ends the search: no list is shown and the window is free again.
  void stopEndsTheSearch() {
    Window w;
    EmulatorDisc disc(w.Path("GAME.BIN"));
    QVERIFY(w.Scan({disc.path}));
    const std::string dumps = w.Path("many/");
    QDir().mkpath(QString::fromStdString(dumps));
    // Each dump takes a while to make small, so Stop comes in the middle.
    WriteDump(dumps + "first.png", 256);
    const QByteArray png = FilesBelow(QString::fromStdString(dumps)).begin()->second;
    for (int i = 0; i < 4000; ++i) {
      QFile f(QString::fromStdString(dumps + "vram-write-" + UpperHex(uint64_t(i), 32) + ".png"));
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(png);
    }
    MatchesSeen seen;
    seen.Install(w);
    QTimer stopper;
    bool clicked = false;
    QObject::connect(&stopper, &QTimer::timeout, [&] {
      if (!w.s->stopButton->isEnabled() || clicked) return;
      clicked = true;
      w.s->stopButton->click();
    });
    stopper.start(0);
    w.buttons = {QMessageBox::Yes};
    w.folders = {QString::fromStdString(dumps)};
    app::RunItem(*w.s, app::kItemLocateDumps);
    QVERIFY(w.WaitForWork());
    stopper.stop();
    QVERIFY(clicked);
    QVERIFY(!seen.spec);
    QCOMPARE(w.Count("Error"), 0);
    QVERIFY(!w.s->stopButton->isEnabled());
    QCOMPARE(w.s->progressBar->value(), 0);
    QVERIFY(w.ItemEnabled(app::kItemFile));
  }

  // The pack of the window is the command line's, byte for byte, with the
  // serial read from the disc.
  void packIsTheCommandLinesPack() {
    Window w;
    EmulatorDisc disc(w.Path("GAME.BIN"));
    QVERIFY(w.Scan({disc.path}));
    const QString ours = QString::fromStdString(w.Path("pack-window"));
    const QString theirs = QString::fromStdString(w.Path("pack-cli"));
    QDir().mkpath(ours);
    w.folders = {ours};
    bool askedSerial = false;
    w.s->dialogs.text = [&](QWidget*, const QString&, const QString&) {
      askedSerial = true;
      return std::optional<QString>();
    };
    app::RunItem(*w.s, app::kItemSaveTexturePack);
    QVERIFY(w.WaitForWork());
    QVERIFY(!askedSerial);
    QCOMPARE(w.Count("Error"), 0);
    QCOMPARE(w.shown.back().caption, QString("Good"));
    const QString folder = ours + "/SLUS-12345/replacements/";
    QCOMPARE(w.shown.back().text,
             QString("3 files were written to \"%1\", listed in pack.tsv.").arg(folder));

    QProcess cli;
    cli.start(ZP_CLI_PATH, {"texture-pack", QString::fromStdString(disc.path), "-o", theirs,
                            "--work", QString::fromStdString(w.Path("cliwork"))});
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), 0);
    const std::map<QString, QByteArray> made = FilesBelow(ours);
    QCOMPARE(made, FilesBelow(theirs));
    std::set<QString> names;
    for (const auto& [name, bytes] : made) names.insert(name);
    const QString r = "SLUS-12345/replacements/";
    const std::set<QString> expected = {
        r + "pack.tsv", r + QString::fromStdString(EmulatorDisc::Upload(disc.four, 0) + ".png"),
        r + QString::fromStdString(EmulatorDisc::Upload(disc.eight, 0) + ".png"),
        r + QString::fromStdString(EmulatorDisc::VramWrite(disc.direct) + ".png")};
    QCOMPARE(names, expected);
  }

  // A container that is no disc image has no serial: the window asks for
  // one; a cancel writes nothing, a serial that is no plain folder name is
  // refused, a good one names the folder.
  void packAsksForTheSerialOfALooseContainer() {
    Window w;
    TimContainer c;
    c.Add({.mode = 2, .width = 4, .height = 4, .data = Pattern(32)});
    QVERIFY(w.Scan({c.Write(w.Path("LOOSE.BIN"))}));
    const QString out = QString::fromStdString(w.Path("pack"));
    QDir().mkpath(out);
    std::deque<std::optional<QString>> answers = {std::nullopt, QString("../up"),
                                                  QString(" SLPS-00001 ")};
    QStringList labels;
    w.s->dialogs.text = [&](QWidget*, const QString&, const QString& label) {
      labels << label;
      std::optional<QString> a = answers.front();
      answers.pop_front();
      return a;
    };
    for (int run = 0; run < 3; ++run) {
      w.folders = {out};
      app::RunItem(*w.s, app::kItemSaveTexturePack);
      QVERIFY(w.WaitForWork());
    }
    QCOMPARE(labels.size(), 3);
    QVERIFY2(labels[0].contains("LOOSE.BIN") && !labels[0].contains("--serial"),
             qPrintable(labels[0]));
    QCOMPARE(w.Count("Error"), 1);
    QCOMPARE(w.Count("Good"), 1);
    QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{"SLPS-00001"});
    QVERIFY(QFile::exists(out + "/SLPS-00001/replacements/pack.tsv"));
  }

  // A CHD image of the disc: the same matches, the same pack, the serial
  // read from the CHD's own file system.
  void chdImageAnswersAsItsBin() {
    if (!test::ChdmanAvailable()) QSKIP("chdman (Debian mame-tools) is not installed");
    Window fromBin;
    EmulatorDisc disc(fromBin.Path("GAME.BIN"));
    MatchesSeen binSeen, chdSeen;
    LocateThree(fromBin, disc, disc.path, binSeen);
    if (QTest::currentTestFailed()) return;

    // The disc with 260 empty sectors more: chdman 0.251 cannot open again
    // what it makes of the bare 36 sectors.
    Window fromChd;
    const std::string cue = fromChd.Path("GAME.cue");
    const std::string bin = fromChd.Path("GAME.BIN");
    std::vector<uint8_t> bytes = test::ReadBytes(disc.path);
    bytes.resize(bytes.size() + 260 * 2352, 0);
    test::WriteBytes(bin, bytes);
    QFile cueFile(QString::fromStdString(cue));
    QVERIFY(cueFile.open(QIODevice::WriteOnly));
    cueFile.write("FILE \"GAME.BIN\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    cueFile.close();
    const std::string chd = fromChd.Path("GAME.chd");
    QVERIFY(test::Chdman("createcd -i '" + cue + "' -o '" + chd + "' -f"));
    QVERIFY(test::Chdman("verify -i '" + chd + "'"));
    QFile::remove(QString::fromStdString(bin));
    LocateThree(fromChd, disc, chd, chdSeen);
    if (QTest::currentTestFailed()) return;
    const std::vector<app::DumpMatchRow>& binRows = binSeen.spec->rows;
    const std::vector<app::DumpMatchRow>& chdRows = chdSeen.spec->rows;
    for (size_t r = 0; r < 3; ++r) {
      QCOMPARE(chdRows[r].dump, binRows[r].dump);
      QCOMPARE(chdRows[r].find, binRows[r].find);
      QCOMPARE(chdRows[r].discFile, binRows[r].discFile);
      QCOMPARE(chdRows[r].clut, binRows[r].clut);
    }

    std::map<QString, QByteArray> packs[2];
    Window* windows[2] = {&fromBin, &fromChd};
    for (int k = 0; k < 2; ++k) {
      Window& w = *windows[k];
      const QString out = QString::fromStdString(w.Path("pack"));
      QDir().mkpath(out);
      w.folders = {out};
      app::RunItem(*w.s, app::kItemSaveTexturePack);
      QVERIFY(w.WaitForWork());
      QCOMPARE(w.shown.back().caption, QString("Good"));
      packs[k] = FilesBelow(out);
    }
    const QString tsv = "SLUS-12345/replacements/pack.tsv";
    QVERIFY(packs[0].count(tsv) && packs[1].count(tsv));
    QCOMPARE(QString(packs[1][tsv]).replace(QString::fromStdString(chd), "IMAGE"),
             QString(packs[0][tsv]).replace(QString::fromStdString(disc.path), "IMAGE"));
    packs[0].erase(tsv);
    packs[1].erase(tsv);
    QCOMPARE(packs[1], packs[0]);
  }
};

ZP_APP_TEST("emulator_window_test", EmulatorWindowTest);
#include "emulator_window_test.moc"
