// The real window, headless, in a temporary program folder with temporary
// XDG folders: the settings read on show and written on close, the
// association question and item 19, Clear results and the About box.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QMainWindow>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "app/association.h"
#include "app/aux_commands.h"
#include "app/dialogs.h"
#include "app/main_edit.h"
#include "app/main_entry.h"
#include "app/main_export.h"
#include "app/main_image.h"
#include "app/main_lists.h"
#include "app/main_menu.h"
#include "app/main_picture.h"
#include "app/main_scan.h"
#include "app/main_status.h"
#include "app/main_write.h"
#include "app/shell_commands.h"
#include "app/startup.h"
#include "app/uMain.h"
#include "app_test_main.h"
#include "core/work_folder.h"
#include "support/file_helpers.h"

using namespace zp::app;

namespace {

using zp::test::ReadText;

// Answers every dialog without showing it and keeps the messages asked.
struct Answers {
  QMessageBox::StandardButton reply = QMessageBox::No;
  std::optional<QColor> colour;
  std::vector<MessageSpec> messages;
};

// Builds a Dialogs whose file and folder choosers always return an empty string and whose colour
// and message hooks read and write `a`. The lambdas capture `a` by reference, so `a` must outlive
// the returned Dialogs and any window built with them.
Dialogs TestDialogs(Answers& a) {
  Dialogs d;
  d.file = [](QWidget*, const FileDialogSpec&) { return QString(); };
  d.folder = [](QWidget*, const QString&) { return QString(); };
  d.colour = [&a](QWidget*, const QColor&) { return a.colour; };
  d.message = [&a](QWidget*, const MessageSpec& spec) {
    a.messages.push_back(spec);
    // A message gets the preset reply only when its buttons include it, otherwise Ok. For example,
    // with reply Yes, a message offering only Ok gets Ok.
    return spec.buttons.testFlag(a.reply) ? a.reply : QMessageBox::Ok;
  };
  return d;
}

// Counts the recorded messages that are the association question, which must match both the
// caption "Information" and the exact question text.
int QuestionsAsked(const Answers& a) {
  int n = 0;
  for (const MessageSpec& m : a.messages) {
    // The comparison is a bool, so each message adds 0 or 1.
    n += m.caption == "Information" && m.text == QString::fromUtf8(kAssociationQuestion);
  }
  return n;
}

}  // namespace

// Every test starts its own window, but all of them share root_. The settings file and the XDG
// association files therefore carry over from one slot to the next, and the slots rely on running
// in declaration order.
class ShellCommandsTest : public QObject {
  Q_OBJECT

  QTemporaryDir root_;
  // Path of the program under root_/prog, set in initTestCase. The marker file beside it puts the
  // settings file in the same folder.
  std::string programFile_;

  // Builds, starts and shows the window of a program at `programFile`.
  std::unique_ptr<MainState> Start(Answers& a, const std::string& programFile) {
    auto s = BuildMainWindow(TestDialogs(a));
    // The program path given here shows up later as the About box's Program Path and as the path
    // the association check compares.
    InstallShellCommands(*s, programFile);
    const std::string docs = root_.path().toStdString() + "/docs";
    // Null when the startup step fails; every caller QVERIFYs the pointer before using it.
    if (!RunStartupStep(*s, programFile, docs, {})) return nullptr;
    s->window->show();
    // The shown hooks run once the event loop runs.
    QCoreApplication::processEvents();
    return s;
  }

  // The settings file sits beside the program file, named after it with ".ini".
  std::string SettingsFile() const { return root_.path().toStdString() + "/prog/zorbitp.ini"; }

 private slots:
  void initTestCase() {
    QVERIFY(root_.isValid());
    // Both XDG homes point into root_ before any window starts, so item 19 writes its association
    // files under the temporary folder.
    qputenv("XDG_DATA_HOME", (root_.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (root_.path() + "/config").toUtf8());
    QVERIFY(QDir(root_.path()).mkpath("prog"));
    // Target folder for movedProgramFailsTheCheck, which starts a program path that does not exist
    // in prog.
    QVERIFY(QDir(root_.path()).mkpath("moved"));
    programFile_ = root_.path().toStdString() + "/prog/zorbitp";
    // A portable folder: the program keeps its files beside itself.
    std::ofstream(root_.path().toStdString() + "/prog/zorbitp.portable");
  }

  void firstStartGivesDefaultsAndAsks() {
    Answers a;
    auto s = Start(a, programFile_);
    QVERIFY(s);
    // No settings file exists yet, so CheckAssoc starts on, and nothing is associated, so the
    // question is asked exactly once.
    QCOMPARE(QuestionsAsked(a), 1);
    QVERIFY(!s->transparencyCheck->isChecked());
    QVERIFY(!ItemChecked(*s, kItemAutoExtract));
    QVERIFY(ItemChecked(*s, kItemCheckAssociation));
    QVERIFY(ItemChecked(*s, kItemCreateBackup));
    QVERIFY(!s->settings.lenient);
    // With no stored colour the background is the palette's active button colour.
    QCOMPARE(s->background, QApplication::palette().color(QPalette::Active, QPalette::Button));
    // No: nothing written, item 19 stays available.
    QVERIFY(!AssociationInPlace(XdgPlacesFromEnvironment(), programFile_));
    QVERIFY(ItemEnabled(*s, kItemAssociate));
    s->window->close();
    // Closing the window writes the settings with CRLF line ends and this fixed key order.
    QCOMPARE(ReadText(SettingsFile()),
             std::string("[Main]\r\nBlackTransp=0\r\nExtractTims=0\r\nCheckAssoc=1\r\n"
                         "CreateBak=1\r\nBackColor=-2147483633\r\nLenient=0\r\n"));
  }

  // Depends on the earlier slots having left CheckAssoc=1 and no association in place.
  void noAsksAgainAndYesGreysItem19() {
    Answers no;
    auto first = Start(no, programFile_);
    QCOMPARE(QuestionsAsked(no), 1);
    first->window->close();
    // The first window is destroyed before the next one starts, so only one window at a time
    // shares the settings file.
    first.reset();

    Answers yes;
    yes.reply = QMessageBox::Yes;
    auto second = Start(yes, programFile_);
    QCOMPARE(QuestionsAsked(yes), 1);
    // Answering Yes writes the association for programFile_ under the XDG folders set in
    // initTestCase.
    QVERIFY(AssociationInPlace(XdgPlacesFromEnvironment(), programFile_));
    QVERIFY(!ItemEnabled(*second, kItemAssociate));
    second->window->close();
    second.reset();

    Answers later;
    auto third = Start(later, programFile_);
    // The association written by the second start is found, so the question is not asked at all.
    QCOMPARE(QuestionsAsked(later), 0);
    QVERIFY(!ItemEnabled(*third, kItemAssociate));
    third->window->close();
  }

  // The association on record names prog/zorbitp, so the check for moved/zorbitp fails and the
  // question comes again.
  void movedProgramFailsTheCheck() {
    Answers a;
    const std::string moved = root_.path().toStdString() + "/moved/zorbitp";
    auto s = Start(a, moved);
    QCOMPARE(QuestionsAsked(a), 1);
    QVERIFY(ItemEnabled(*s, kItemAssociate));
    // Item 19 associates the moved program and greys itself.
    s->items[kItemAssociate]->trigger();
    QVERIFY(AssociationInPlace(XdgPlacesFromEnvironment(), moved));
    QVERIFY(!ItemEnabled(*s, kItemAssociate));
    s->window->close();
  }

  void settingsWrittenOnCloseAndReadBack() {
    Answers a;
    // The colour chooser will return this colour when the background item asks for one.
    a.colour = QColor(0x40, 0x80, 0xFF);
    auto s = Start(a, programFile_);
    s->transparencyCheck->setChecked(true);
    s->items[kItemAutoExtract]->trigger();       // off -> on
    s->items[kItemCheckAssociation]->trigger();  // on -> off
    s->items[kItemCreateBackup]->trigger();      // on -> off
    // This item opens the colour chooser and takes a.colour as the new background.
    s->items[kItemBackgroundColour]->trigger();
    s->items[kItemLenient]->trigger();  // off -> on
    QCOMPARE(s->background, *a.colour);
    s->window->close();
    s.reset();
    // BackColor=16744512 is 0xFF8040: blue 0xFF in the high byte, green 0x80, red 0x40 in the low
    // byte, from the colour set above.
    QCOMPARE(ReadText(SettingsFile()),
             std::string("[Main]\r\nBlackTransp=1\r\nExtractTims=1\r\nCheckAssoc=0\r\n"
                         "CreateBak=0\r\nBackColor=16744512\r\nLenient=1\r\n"));

    // With item 18 off nothing is asked, though the check fails.
    const auto files = AssociationFilesFor(XdgPlacesFromEnvironment());
    // Deleting the desktop entry makes the association check fail, so a question on the next start
    // could only be held back by CheckAssoc=0.
    QVERIFY(std::remove(files.desktopEntry.c_str()) == 0);
    Answers b;
    auto back = Start(b, programFile_);
    QCOMPARE(QuestionsAsked(b), 0);
    QVERIFY(back->transparencyCheck->isChecked());
    QVERIFY(ItemChecked(*back, kItemAutoExtract));
    QVERIFY(!ItemChecked(*back, kItemCheckAssociation));
    QVERIFY(!ItemChecked(*back, kItemCreateBackup));
    QVERIFY(back->settings.lenient);
    QCOMPARE(back->background, *a.colour);
    back->window->close();
    // Removing the settings file lets the next slot start from defaults.
    QVERIFY(std::remove(SettingsFile().c_str()) == 0);
  }

  // "Write Patches Instead of Images" is kept under its own key, and only
  // once it was checked.
  void writePatchesIsKeptBetweenSessions() {
    Answers a;
    auto s = Start(a, programFile_);
    QVERIFY(!ItemChecked(*s, kItemWritePatches));
    s->items[kItemWritePatches]->trigger();
    s->window->close();
    s.reset();
    // The defaults carry no WritePatches key; once the item is checked, the key follows Lenient.
    QVERIFY(ReadText(SettingsFile())
                .ends_with("BackColor=-2147483633\r\nLenient=0\r\nWritePatches=1\r\n"));
    Answers b;
    auto back = Start(b, programFile_);
    QVERIFY(ItemChecked(*back, kItemWritePatches));
    back->window->close();
    QVERIFY(std::remove(SettingsFile().c_str()) == 0);
  }

  // The left column's width, as the user drags the splitter, is kept in a
  // section of its own; "Main" stays as it was.
  void theListWidthIsKeptBetweenSessions() {
    Answers a;
    auto s = Start(a, programFile_);
    // The default width, or less where the screen leaves the view area less.
    const int first = s->columns->sizes().front();
    QVERIFY(first <= int(kDefaultListWidth));
    // Either the default width held, or the right column was squeezed down to its own minimum size
    // hint.
    QVERIFY(first == int(kDefaultListWidth) ||
            s->columns->sizes().back() == s->columns->widget(1)->minimumSizeHint().width());
    s->window->close();
    s.reset();
    // A width that was never dragged is not written.
    QVERIFY(ReadText(SettingsFile()).find("[Window]") == std::string::npos);
    // Removed so the dragged run below also starts from the default width.
    QVERIFY(std::remove(SettingsFile().c_str()) == 0);

    Answers b;
    auto dragged = Start(b, programFile_);
    QSplitterHandle* handle = dragged->columns->handle(1);
    const QPoint grip = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QTest::mouseMove(handle, grip - QPoint(20, 0));
    // Press, move and release on the handle drag it 20 pixels to the left.
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip - QPoint(20, 0));
    const int width = dragged->columns->sizes().front();
    // The drag must narrow the column without going below the left widget's minimum size hint.
    QVERIFY2(width < first && width >= dragged->columns->widget(0)->minimumSizeHint().width(),
             qPrintable(QString::number(width)));
    dragged->window->close();
    dragged.reset();
    const std::string text = ReadText(SettingsFile());
    // The [Window] section comes after the whole [Main] section.
    QVERIFY2(text.ends_with("Lenient=0\r\n[Window]\r\nListWidth=" + std::to_string(width) + "\r\n"),
             text.c_str());

    Answers c;
    auto back = Start(c, programFile_);
    // The stored width is read back into the settings and applied to the splitter.
    QCOMPARE(back->settings.listWidth, uint32_t(width));
    QCOMPARE(back->columns->sizes().front(), width);
    back->window->close();
    QVERIFY(std::remove(SettingsFile().c_str()) == 0);
  }

  void aSettingsFileThatCannotBeWrittenIsReportedOnClose() {
    Answers a;
    auto s = Start(a, programFile_);
    // A folder at the settings path makes the write on close fail.
    QVERIFY(QDir().mkpath(QString::fromStdString(SettingsFile())));  // a folder in its place
    // Drops the startup association question so that only the messages from closing are counted.
    a.messages.clear();
    s->window->close();
    QCOMPARE(int(a.messages.size()), 1);
    QCOMPARE(a.messages[0].caption, QString("Error"));
    QVERIFY(a.messages[0].text.contains(QString::fromStdString(SettingsFile())));
    s.reset();
    // Taking the folder away again lets later slots write their settings.
    QVERIFY(QDir().rmdir(QString::fromStdString(SettingsFile())));
  }

  void clearResultsKeepsAFolderWithOtherFiles() {
    Answers a;
    auto s = Start(a, programFile_);
    // workFolder ends in a slash, as the About test's "prog/" shows, so "results" is appended
    // directly.
    const QString results = QString::fromStdString(s->workFolder) + "results";
    // In the first round only .fsr files exist and the folder goes away; in the second, keep.txt
    // must survive along with its folder.
    for (bool withOther : {false, true}) {
      QVERIFY(QDir().mkpath(results));
      for (const char* name : {"/a.bin.fsr", "/b.tim.fsr"}) {
        std::ofstream((results + name).toStdString()) << "x";
      }
      if (withOther) std::ofstream((results + "/keep.txt").toStdString()) << "x";
      s->items[kItemClearResults]->trigger();
      QCOMPARE(QDir(results).exists(), withOther);
      if (withOther) {
        QCOMPARE(QDir(results).entryList(QDir::Files), QStringList{"keep.txt"});
      }
    }
    s->window->close();
  }

  void aboutShowsVersionsHelpAndBothFolders() {
    Answers a;
    auto s = Start(a, programFile_);
    // Clears the startup question so the About box is the only message recorded.
    a.messages.clear();
    s->items[kItemAbout]->trigger();
    QCOMPARE(a.messages.size(), size_t{1});
    const MessageSpec& about = a.messages.front();
    QCOMPARE(about.caption, QString("About Zorbit+"));
    // The About text separates its lines with CRLF.
    const QStringList lines = about.text.split("\r\n");
    QCOMPARE(lines.front(), QString("TIM Files Viewer - \"Zorbit+\""));
    QVERIFY(lines[1].startsWith(QString("Version: ") + ZP_VERSION));
    QCOMPARE(lines[2], QString("Qt: %1 (built with %2)").arg(qVersion(), QT_VERSION_STR));
    QVERIFY(lines[3].startsWith("Help: "));
    // The marker file makes the work folder the program's own folder, so it equals the program
    // path shown last.
    QCOMPARE(lines[lines.size() - 3], "Work Folder: \"" + root_.path() + "/prog/\"");
    QCOMPARE(lines[lines.size() - 2], QString("Program Path:"));
    QCOMPARE(lines.back(), "\"" + root_.path() + "/prog/\"");
    s->window->close();
  }

  // "Program Path" is the program's folder even where the work folder is
  // elsewhere; a program without a README says where help is found.
  void aboutNamesTheProgramFolderNotTheWorkFolder() {
    // Called directly with a program path, a work folder and an empty help address; the empty help
    // address gives the hint about the source README.
    const QStringList lines = QString::fromStdString(AboutText("/opt/zorbit/bin/zorbitp",
                                                               "/home/u/Documents/ZorbitPlus/", ""))
                                  .split("\r\n");
    QCOMPARE(lines[lines.size() - 3], QString("Work Folder: \"/home/u/Documents/ZorbitPlus/\""));
    QCOMPARE(lines.back(), QString("\"/opt/zorbit/bin/\""));
    QCOMPARE(lines[3], QString("Help: README.md of the source, or zorbitp --help"));
    QCOMPARE(
        QString::fromStdString(AboutText("/usr/bin/zorbitp", "/w/", "file:///usr/share/doc/R.md"))
            .split("\r\n")[3],
        QString("Help: file:///usr/share/doc/R.md"));
  }

  void theHelpItemOpensOnlyAPlaceThatExists() {
    const std::string root = root_.path().toStdString();
    const std::string program = root + "/usr/bin/zorbitp";
    const std::string readme = root + "/usr/share/doc/ZorbitPlus/README.md";
    QVERIFY(QDir().mkpath(QString::fromStdString(root + "/usr/bin")));
    // Neither the README under ../share/doc, taken from usr/bin, nor src/README.md exists yet, so
    // HelpAddress gives an empty string.
    const HelpPlaces installed{"", "../share/doc/ZorbitPlus", root + "/src/README.md"};
    // Nothing installed, and not a build run: no address at all.
    QCOMPARE(HelpAddress(program, installed), std::string());
    QVERIFY(QDir().mkpath(QString::fromStdString(root + "/usr/share/doc/ZorbitPlus")));
    std::ofstream(readme) << "# Zorbit+\n";
    // Once the README exists in the doc folder relative to the program's folder, it is given as a
    // fully encoded file URL.
    QCOMPARE(QString::fromStdString(HelpAddress(program, installed)),
             QUrl::fromLocalFile(QString::fromStdString(readme)).toString(QUrl::FullyEncoded));
    // A packager's page wins.
    const HelpPlaces page{"https://example.org/zorbit", "../share/doc/ZorbitPlus", ""};
    QCOMPARE(HelpAddress(program, page), std::string("https://example.org/zorbit"));
    // This build's own places: the test program runs in its build tree, so
    // it is shown the README of the source tree.
    QCOMPARE(QString::fromStdString(HelpAddress(zp::ProgramPath())),
             QUrl::fromLocalFile(QString::fromStdString(BuiltHelpPlaces().sourceReadme))
                 .toString(QUrl::FullyEncoded));

    // The window of a program without documentation says so instead of
    // opening a dead address.
    Answers a;
    // prog holds no documentation, so the help item has no address to open.
    auto s = Start(a, programFile_);
    a.messages.clear();
    s->items[kItemForum]->trigger();
    QCOMPARE(a.messages.size(), size_t{1});
    QCOMPARE(a.messages[0].caption, QString("Error"));
    QCOMPARE(a.messages[0].text, QString("The documentation is not installed with the program."));
    s->window->close();
  }
};

// Registers the class with the app test main under this name.
ZP_APP_TEST("shell_commands_test", ShellCommandsTest);
#include "shell_commands_test.moc"
