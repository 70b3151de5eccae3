// The settings file: reading, writing and merging section "Main", the file's
// place, and the "BackColor" encoding.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <sstream>

#include "app/back_color.h"
#include "app/settings.h"
#include "app_test_main.h"
#include "support/file_helpers.h"

using zp::app::Settings;

namespace {

using zp::test::ReadText;

Settings Make(bool transp, bool extract, bool check, bool bak, uint32_t colour) {
  Settings s;
  s.blackTransp = transp;
  s.extractTims = extract;
  s.checkAssoc = check;
  s.createBak = bak;
  s.backColor = colour;
  return s;
}

const Settings kDefaults;

Settings Lenient(Settings s) {
  s.lenient = true;
  return s;
}

// SaveSettings in a forked child under a file-size limit (SIGXFSZ ignored,
// so writes past it fail with EFBIG); the child's exit status says whether
// it reported a failure (1) or success (0).
int SaveUnderFileSizeLimit(const std::string& path, const Settings& s, rlim_t limit) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit rl{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &rl);
    ::_exit(zp::app::SaveSettings(path, s).ok() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

class SettingsTest : public QObject {
  Q_OBJECT

 private slots:
  void parsesTheKeysOfSectionMain() {
    struct Case {
      const char* name;
      std::string bytes;
      Settings expected;
    };
    const Case cases[] = {
        {"empty file", "", kDefaults},
        {"as written, CR LF",
         "[Main]\r\nBlackTransp=1\r\nExtractTims=1\r\nCheckAssoc=0\r\nCreateBak=0\r\n"
         "BackColor=16744512\r\n",
         Make(true, true, false, false, 0x00FF8040)},
        {"LF ends, other case, blanks", "[ main ]\n  blacktransp = 1 \nBACKCOLOR= -2147483633\n",
         Make(true, false, true, true, 0x8000000F)},
        {"any non-zero integer is true, no digits is 0",
         "[Main]\nBlackTransp=7\nExtractTims=-1\nCheckAssoc=yes\nCreateBak=\n",
         Make(true, true, false, false, 0x8000000F)},
        {"digits up to the first other character", "[Main]\nBackColor=255xyz\n",
         Make(false, false, true, true, 255)},
        {"32-bit wrap-around", "[Main]\nBackColor=4294967295\n",
         Make(false, false, true, true, 0xFFFFFFFF)},
        {"quoted value, BOM", "\xEF\xBB\xBF[Main]\r\nBlackTransp=\"1\"\r\n",
         Make(true, false, true, true, 0x8000000F)},
        {"keys of other sections are not ours",
         "[Other]\nBlackTransp=1\n[Main]\nCreateBak=0\n[Later]\nCheckAssoc=0\n",
         Make(false, false, true, false, 0x8000000F)},
        {"first key and first section win",
         "[Main]\nCreateBak=0\nCreateBak=1\n[Main]\nBlackTransp=1\n",
         Make(false, false, true, false, 0x8000000F)},
        {"comments and junk lines", "; note\n[Main]\n;BlackTransp=1\ngarbage\n=1\n", kDefaults},
        {"Lenient read like the other flags", "[Main]\nlenient=2\n", Lenient(kDefaults)},
        {"Lenient=0", "[Main]\nLenient=0\n", kDefaults},
    };
    for (const Case& c : cases) {
      QVERIFY2(zp::app::ParseSettings(c.bytes) == c.expected, c.name);
    }
  }

  void writesTheKeysInOrderWithCrLf() {
    QCOMPARE(zp::app::MergeSettings("", kDefaults),
             std::string("[Main]\r\nBlackTransp=0\r\nExtractTims=0\r\nCheckAssoc=1\r\n"
                         "CreateBak=1\r\nBackColor=-2147483633\r\nLenient=0\r\n"));
    // A colour from the colour dialog is a direct colour: a positive decimal.
    const std::string chosen =
        zp::app::MergeSettings("", Make(true, true, false, false, 0x00336699));
    QVERIFY(chosen.find("\r\nBackColor=3368601\r\n") != std::string::npos);
    QVERIFY(chosen.find("BlackTransp=1\r\nExtractTims=1\r\nCheckAssoc=0\r\nCreateBak=0") !=
            std::string::npos);
  }

  // Each key carries its own setting: one setting changed at a time from
  // the defaults changes one line of the file, and reads back alone.
  void eachKeyCarriesItsOwnSetting() {
    struct Case {
      const char* line;
      Settings settings;
    };
    const Case cases[] = {
        {"BlackTransp=1", Make(true, false, true, true, zp::app::kDefaultBackColor)},
        {"ExtractTims=1", Make(false, true, true, true, zp::app::kDefaultBackColor)},
        {"CheckAssoc=0", Make(false, false, false, true, zp::app::kDefaultBackColor)},
        {"CreateBak=0", Make(false, false, true, false, zp::app::kDefaultBackColor)},
        {"BackColor=-1", Make(false, false, true, true, 0xFFFFFFFF)},
        {"Lenient=1", Lenient(kDefaults)},
    };
    const std::string defaults = zp::app::MergeSettings("", kDefaults);
    for (const Case& c : cases) {
      const std::string key = std::string(c.line).substr(0, std::string(c.line).find('=') + 1);
      const size_t at = defaults.find("\n" + key) + 1;
      std::string expected = defaults;
      expected.replace(at, defaults.find('\r', at) - at, c.line);
      QCOMPARE(zp::app::MergeSettings("", c.settings), expected);
      QVERIFY2(zp::app::ParseSettings(std::string("[Main]\n") + c.line) == c.settings, c.line);
    }
  }

  // "WritePatches" came later: a file gains it only once it is set, keeps
  // it once it has it, and reads it like the other flags.
  void aKeyAddedLaterIsWrittenOnlyOnceSet() {
    Settings patches = kDefaults;
    patches.writePatches = true;
    const std::string defaults = zp::app::MergeSettings("", kDefaults);
    struct Case {
      const char* name;
      std::string existing;
      Settings settings;
      std::string expected;
    };
    const Case cases[] = {
        {"set: added last", "", patches, defaults + "WritePatches=1\r\n"},
        {"set back to the default: kept as 0", defaults + "WritePatches=1\r\n", kDefaults,
         defaults + "WritePatches=0\r\n"},
        {"at the default in a file without it: not added", "[Main]\r\nCreateBak=0\r\n", kDefaults,
         "[Main]\r\nCreateBak=1\r\nBlackTransp=0\r\nExtractTims=0\r\nCheckAssoc=1\r\n"
         "BackColor=-2147483633\r\nLenient=0\r\n"},
    };
    for (const Case& c : cases) {
      const std::string merged = zp::app::MergeSettings(c.existing, c.settings);
      QVERIFY2(merged == c.expected, c.name);
      QVERIFY2(zp::app::ParseSettings(merged) == c.settings, c.name);
    }
    QVERIFY(zp::app::ParseSettings("[Main]\nwritepatches=7\n") == patches);
  }

  void mergeKeepsWhatElseTheFileHolds() {
    const std::string before =
        "; kept\n[Window]\nLeft=10\n\n[main]\nCreateBak=0\nUser=x\n\n[Tail]\nA=1\n";
    const std::string after = zp::app::MergeSettings(before, kDefaults);
    QCOMPARE(after, std::string("; kept\r\n[Window]\r\nLeft=10\r\n\r\n[main]\r\nCreateBak=1\r\n"
                                "User=x\r\nBlackTransp=0\r\nExtractTims=0\r\nCheckAssoc=1\r\n"
                                "BackColor=-2147483633\r\nLenient=0\r\n\r\n[Tail]\r\nA=1\r\n"));
    QVERIFY(zp::app::ParseSettings(after) == kDefaults);
  }

  // The left column's width lives in section "Window": read from there
  // only, written there once it differs from the default (into the
  // section the file has, else a new one at the end), "Main" untouched.
  void theListWidthLivesInSectionWindow() {
    QCOMPARE(zp::app::ParseSettings("[Window]\r\nListWidth=420\r\n").listWidth, 420u);
    QCOMPARE(zp::app::ParseSettings("[Main]\r\nListWidth=420\r\n").listWidth,
             zp::app::kDefaultListWidth);
    Settings wide = kDefaults;
    wide.listWidth = 420;
    const std::string main =
        "[Main]\r\nBlackTransp=0\r\nExtractTims=0\r\nCheckAssoc=1\r\n"
        "CreateBak=1\r\nBackColor=-2147483633\r\nLenient=0\r\n";
    QCOMPARE(zp::app::MergeSettings(main, kDefaults), main);
    QCOMPARE(zp::app::MergeSettings(main, wide), main + "[Window]\r\nListWidth=420\r\n");
    QCOMPARE(zp::app::MergeSettings("[Window]\r\nLeft=10\r\n\r\n" + main, wide),
             "[Window]\r\nLeft=10\r\nListWidth=420\r\n\r\n" + main);
    QVERIFY(zp::app::ParseSettings(zp::app::MergeSettings("", wide)) == wide);
  }

  void savedSettingsReadBack() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The folder does not exist yet: the writer makes it.
    const std::string path = dir.path().toStdString() + "/ZorbitPlus/zorbitp.ini";
    QVERIFY(zp::app::LoadSettings(path) == kDefaults);
    const Settings cases[] = {kDefaults, Lenient(kDefaults),
                              Make(true, true, false, false, 0x00FF8040),
                              Make(false, true, true, false, 0x80000005)};
    for (const Settings& s : cases) {
      zp::Status saved = zp::app::SaveSettings(path, s);
      QVERIFY2(saved.ok(), saved.message().c_str());
      QVERIFY(zp::app::LoadSettings(path) == s);
    }
    QVERIFY(ReadText(path).find("BackColor=-2147483643\r\n") != std::string::npos);
    // A folder where the file should be reads as defaults and fails to save.
    const std::string folderPath = dir.path().toStdString() + "/ZorbitPlus";
    QVERIFY(zp::app::LoadSettings(folderPath) == kDefaults);
    QVERIFY(!zp::app::SaveSettings(folderPath, kDefaults).ok());
  }

  void settingsFileSitsInTheWorkFolder() {
    struct Case {
      const char* program;
      const char* expected;
    };
    const Case cases[] = {
        {"/opt/zp/zorbitp", "/work/zorbitp.ini"},
        {"/opt/zp/zorbitp.bin", "/work/zorbitp.ini"},
        {"/opt/zp.d/zorbitp", "/work/zorbitp.ini"},
        {"/opt/zp/zorbit.plus.x", "/work/zorbit.plus.ini"},
        {"/opt/zp/.zorbitp", "/work/.zorbitp.ini"},
    };
    for (const Case& c : cases) {
      QCOMPARE(zp::app::SettingsPathFor(c.program, "/work/"), std::string(c.expected));
    }
  }

  // A save that cannot complete is reported and leaves the old file whole:
  // a full disk mid-write, a folder where the file must go, a file where its
  // folder must go.
  void saveFailuresKeepTheOldFile() {
    QTemporaryDir dir;
    const std::string base = dir.path().toStdString() + "/";
    const std::string old = "; mine\r\n[Other]\r\nx=1\r\n[Main]\r\nBlackTransp=0\r\n";
    const std::string path = base + "zorbitp.ini";
    std::ofstream(path, std::ios::binary) << old;
    const Settings s = Make(true, true, false, false, 0x00123456);

    QCOMPARE(SaveUnderFileSizeLimit(path, s, 40), 1);
    QCOMPARE(ReadText(path), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"zorbitp.ini"});

    QVERIFY(::mkdir((base + "folder.ini").c_str(), 0777) == 0);
    QVERIFY(!zp::app::SaveSettings(base + "folder.ini", s).ok());
    std::ofstream(base + "plain", std::ios::binary) << "x";
    QVERIFY(!zp::app::SaveSettings(base + "plain/zorbitp.ini", s).ok());

    // Without a limit the same save goes through and keeps the rest.
    QCOMPARE(SaveUnderFileSizeLimit(path, s, RLIM_INFINITY), 0);
    QVERIFY(zp::app::LoadSettings(path) == s);
    QVERIFY(ReadText(path).find("[Other]\r\nx=1") != std::string::npos);
  }

  void backColorMapsToPaletteRolesAndBack() {
    QPalette palette;
    palette.setColor(QPalette::Active, QPalette::Button, QColor(1, 2, 3));
    palette.setColor(QPalette::Active, QPalette::Base, QColor(4, 5, 6));
    palette.setColor(QPalette::Active, QPalette::Highlight, QColor(7, 8, 9));
    struct Case {
      uint32_t value;
      QColor expected;
    };
    const Case cases[] = {
        {zp::app::kDefaultBackColor, QColor(1, 2, 3)},  // button face
        {0x80000005, QColor(4, 5, 6)},                  // window
        {0x8000000D, QColor(7, 8, 9)},                  // highlight
        {0x800000FF, QColor(1, 2, 3)},                  // unknown index: button face
        {0x00336699, QColor(0x99, 0x66, 0x33)},         // direct 0x00BBGGRR
    };
    for (const Case& c : cases) {
      QCOMPARE(zp::app::ColorFromBackColor(c.value, palette), c.expected);
    }
    QCOMPARE(zp::app::BackColorFromColor(QColor(0x99, 0x66, 0x33)), 0x00336699u);
    QCOMPARE(zp::app::BackColorFromColor(QColor(255, 255, 255, 10)), 0x00FFFFFFu);
  }
};

ZP_APP_TEST("settings_test", SettingsTest);
#include "settings_test.moc"
