// The .tim association in temporary XDG folders: the Exec line, the files
// Associate writes, the check, and mimeapps.list merging.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/association.h"
#include "app_test_main.h"
#include "support/file_helpers.h"

namespace {

using zp::test::ReadText;
using zp::test::WriteText;

// What a launcher makes of an Exec value, by the desktop-entry rules: first
// the string escapes of the key file format, then the quoting rules (inside
// double quotes '"', '`', '$' and '\' are backslash-escaped; outside them the
// reserved characters may not appear), then the field codes (%f is the file,
// %% a percent sign). nullopt for anything the rules do not allow.
std::optional<std::vector<std::string>> LaunchArgs(std::string_view exec, const std::string& file) {
  // First pass undoes the key-file escapes: "\s" becomes a space and "\\" one backslash. A lone
  // trailing backslash, or any other escaped letter, makes the whole value invalid.
  std::string unescaped;
  for (size_t i = 0; i < exec.size(); ++i) {
    if (exec[i] != '\\') {
      unescaped += exec[i];
      continue;
    }
    if (++i == exec.size()) return std::nullopt;
    switch (exec[i]) {
      case 's':
        unescaped += ' ';
        break;
      case 'n':
        unescaped += '\n';
        break;
      case 't':
        unescaped += '\t';
        break;
      case 'r':
        unescaped += '\r';
        break;
      case '\\':
        unescaped += '\\';
        break;
      default:
        return std::nullopt;
    }
  }
  // Characters an unquoted argument may not hold. Tab, newline and backslash are among them, so
  // after the first pass only a space separates arguments.
  const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
  std::vector<std::string> args;
  size_t i = 0;
  while (i < unescaped.size()) {
    if (unescaped[i] == ' ') {
      ++i;
      continue;
    }
    std::string arg;
    // A quoted argument runs to the next unescaped '"'. End of text before it gives nullopt, and
    // so does a bare '`' or '$'.
    if (unescaped[i] == '"') {
      for (++i;; ++i) {
        if (i >= unescaped.size()) return std::nullopt;  // unterminated
        char c = unescaped[i];
        if (c == '"') break;
        if (c == '\\') {
          if (++i >= unescaped.size()) return std::nullopt;
          c = unescaped[i];
          // Only '"', '`', '$' and '\' may follow a backslash here, so "\n" inside quotes is
          // refused.
          if (c != '"' && c != '`' && c != '$' && c != '\\') return std::nullopt;
        } else if (c == '`' || c == '$') {
          return std::nullopt;  // must be escaped inside quotes
        }
        arg += c;
      }
      ++i;
      // Inside quotes "%f" is not a field code. "a%%b" gives "a%b", while any single '%' gives
      // nullopt.
      std::string expanded;  // only %% is allowed inside quotes
      for (size_t k = 0; k < arg.size(); ++k) {
        if (arg[k] != '%') {
          expanded += arg[k];
        } else if (k + 1 < arg.size() && arg[k + 1] == '%') {
          expanded += '%', ++k;
        } else {
          return std::nullopt;
        }
      }
      args.push_back(expanded);
      continue;
    }
    // An unquoted argument ends at a space, and a reserved character anywhere in it fails the
    // whole value.
    while (i < unescaped.size() && unescaped[i] != ' ') {
      if (reserved.find(unescaped[i]) != std::string::npos) return std::nullopt;
      arg += unescaped[i++];
    }
    // Only an argument that is exactly "%f" becomes the file. Any other unquoted '%', including
    // "%%", is refused. For example "\"/a b\" %f" gives ["/a b", file].
    if (arg == "%f") {
      args.push_back(file);
    } else if (arg.find('%') != std::string::npos) {
      return std::nullopt;
    } else {
      args.push_back(arg);
    }
  }
  return args;
}

// Points both XDG folders inside one temporary folder, which is removed with the struct. The data
// and config folders themselves are not created here.
struct TempXdg {
  QTemporaryDir dir;
  zp::app::XdgPlaces places;
  TempXdg() {
    places.dataHome = dir.path().toStdString() + "/data";
    places.configHome = dir.path().toStdString() + "/config";
  }
};

}  // namespace

class AssociationTest : public QObject {
  Q_OBJECT

 private slots:
  // Each path, with blanks, quotes, backslashes, shell syntax, percent signs, control characters
  // or non-ASCII letters, must come back from LaunchArgs as exactly two arguments: the path and
  // the file. In the exact-text check, '"' is first quoted as \" and the key-file escape then
  // doubles the backslash, giving \\".
  void execLineRunsExactlyTheProgram() {
    const char* const paths[] = {
        "/usr/bin/zorbitp",
        "/tmp/with blank/a \"quote\" and $HOME/zorbitp",
        "/tmp/back\\slash/`id`/$(rm -rf x)/zorbitp",
        "/tmp/100%/%f %u/zorbitp",
        "/tmp/tab\there/new\nline/cr\rhere/zorbitp",
        "/tmp/'single';&|<>*?#~/zorbitp",
        "/tmp/\xC3\xBCnic\xC3\xB6"
        "de/zorbitp",
    };
    for (const char* path : paths) {
      auto command = zp::app::ExecCommandFor(path);
      QVERIFY2(command.ok(), path);
      auto args = LaunchArgs(*command, "/data/x y.tim");
      QVERIFY2(args.has_value(), command->c_str());
      QCOMPARE(args->size(), size_t{2});
      QCOMPARE((*args)[0], std::string(path));
      QCOMPARE((*args)[1], std::string("/data/x y.tim"));
    }
    // The exact text for a path with a blank, a quote and a dollar sign.
    QCOMPARE(*zp::app::ExecCommandFor("/opt/my \"z\"/$z"),
             std::string("\"/opt/my \\\\\"z\\\\\"/\\\\$z\" %f"));
  }

  void pathsADesktopEntryCannotHoldAreRefused() {
    // Each of these paths must give a non-ok status instead of an Exec line.
    for (const char* path : {"", "/tmp/\xFF/zorbitp", "/tmp/\x01/zorbitp", "/tmp/\xC0\xAF/z"}) {
      auto command = zp::app::ExecCommandFor(path);
      QVERIFY2(!command.ok(), path);
    }
  }

  void associateWritesEverythingAndTheCheckPasses() {
    TempXdg xdg;
    const std::string program = xdg.dir.path().toStdString() + "/my \"prog\" $dir/zorbitp";
    // Nothing has been written yet, so the check fails before Associate.
    QVERIFY(!zp::app::AssociationInPlace(xdg.places, program));

    zp::Status s = zp::app::Associate(xdg.places, program, "<svg/>");
    QVERIFY2(s.ok(), s.message().c_str());
    QVERIFY(zp::app::AssociationInPlace(xdg.places, program));

    const auto files = zp::app::AssociationFilesFor(xdg.places);
    QCOMPARE(ReadText(files.mimePackage), std::string(zp::app::TimMimePackageText()));
    QCOMPARE(ReadText(files.icon), std::string("<svg/>"));
    const std::string entry = ReadText(files.desktopEntry);
    QCOMPARE(zp::app::DesktopEntryValue(entry, "Name"), std::string("Zorbit+"));
    QCOMPARE(zp::app::DesktopEntryValue(entry, "Comment"), std::string("Tim File Format"));
    QCOMPARE(zp::app::DesktopEntryValue(entry, "MimeType"), std::string("image/x-psx-tim;"));
    // Parses the written Exec value the way a launcher would, so the odd program path must come
    // back unchanged as the first argument.
    auto args = LaunchArgs(zp::app::DesktopEntryValue(entry, "Exec"), "f.tim");
    QVERIFY(args && args->size() == 2 && (*args)[0] == program);
    // With no mimeapps.list beforehand, the merge yields only the new group and our default.
    QCOMPARE(ReadText(files.mimeApps),
             std::string("[Default Applications]\nimage/x-psx-tim=zorbitp.desktop;\n"));

    // The desktop tools accept what was written and the MIME database knows
    // the type.
    if (!QStandardPaths::findExecutable("desktop-file-validate").isEmpty()) {
      const std::string cmd = "desktop-file-validate '" + files.desktopEntry + "'";
      // desktop-file-validate exits with 0 only when it accepts the entry.
      QCOMPARE(std::system(cmd.c_str()), 0);
    }
    if (!QStandardPaths::findExecutable("update-mime-database").isEmpty()) {
      // When update-mime-database is present, globs2 under dataHome/mime is expected to map the
      // type to *.tim.
      const std::string globs = ReadText(xdg.places.dataHome + "/mime/globs2");
      QVERIFY(globs.find("image/x-psx-tim:*.tim") != std::string::npos);
    }
  }

  // GLib's launcher, where installed, runs the program of the written entry
  // with exactly the path and the file.
  void realLauncherRunsTheProgram() {
    const QString gio = QStandardPaths::findExecutable("gio");
    if (gio.isEmpty()) QSKIP("gio (libglib2.0-bin) is not installed");
    TempXdg xdg;
    // A folder name with a quote, a dollar sign, backquotes and a backslash tests the quoting
    // through a real launcher.
    const QString folder = xdg.dir.path() + "/my \"odd\" $dir `x` back\\slash";
    QVERIFY(QDir().mkpath(folder));
    const QString program = folder + "/zorbitp";
    const QString record = xdg.dir.path() + "/args.txt";
    // The script prints $0 and each argument in brackets to a .part file, then renames it. The
    // record therefore appears only when complete, and the wait below never reads half of it.
    WriteText(program.toStdString(),
              "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" +
                  record.toStdString() + ".part'\nmv '" + record.toStdString() + ".part' '" +
                  record.toStdString() + "'\n");
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // An empty icon argument, as in the other tests that do not look at the icon.
    QVERIFY(zp::app::Associate(xdg.places, program.toStdString(), {}).ok());

    const QString file = xdg.dir.path() + "/a b.tim";
    QProcess launch;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // gio finds the desktop entry and defaults through these variables, so they point it at the
    // temporary folders.
    env.insert("XDG_DATA_HOME", QString::fromStdString(xdg.places.dataHome));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(xdg.places.configHome));
    launch.setProcessEnvironment(env);
    launch.start(
        gio, {"launch",
              QString::fromStdString(zp::app::AssociationFilesFor(xdg.places).desktopEntry), file});
    QVERIFY(launch.waitForFinished(20000));
    QCOMPARE(launch.exitCode(), 0);
    // gio may exit before the program it started has run, so the record is polled for up to 20
    // seconds.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 20000);
    // Exactly two lines are expected: the program as $0 and the file as its one argument.
    QCOMPARE(ReadText(record.toStdString()),
             "[" + program.toStdString() + "]\n[" + file.toStdString() + "]\n");
  }

  void checkFailsWhenAnyPartIsMissingOrMoved() {
    TempXdg xdg;
    const std::string program = "/opt/zp/zorbitp";
    QVERIFY(zp::app::Associate(xdg.places, program, {}).ok());
    const auto files = zp::app::AssociationFilesFor(xdg.places);

    // A moved or renamed program no longer matches the command.
    QVERIFY(!zp::app::AssociationInPlace(xdg.places, "/opt/zp2/zorbitp"));
    // A change of letter case alone also fails, so the path comparison is case-sensitive.
    QVERIFY(!zp::app::AssociationInPlace(xdg.places, "/opt/zp/Zorbitp"));

    // Another program made the default: the check still passes, as only our
    // own entry and type are compared.
    WriteText(files.mimeApps, "[Default Applications]\nimage/x-psx-tim=other.desktop;\n");
    QVERIFY(zp::app::AssociationInPlace(xdg.places, program));

    const std::string entry = ReadText(files.desktopEntry);
    // An extra action group with its own Exec line still passes, so only the main group's command
    // counts.
    WriteText(files.desktopEntry, entry + "\n[Desktop Action x]\nExec=other\n");
    QVERIFY(zp::app::AssociationInPlace(xdg.places, program));
    // An entry with %F instead of %f, and no MimeType, must fail.
    WriteText(files.desktopEntry, "[Desktop Entry]\nExec=\"/opt/zp/zorbitp\" %F\n");
    QVERIFY(!zp::app::AssociationInPlace(xdg.places, program));
    WriteText(files.desktopEntry, entry);
    QVERIFY(zp::app::AssociationInPlace(xdg.places, program));

    QVERIFY(std::remove(files.mimePackage.c_str()) == 0);
    QVERIFY(!zp::app::AssociationInPlace(xdg.places, program));
    // Associate runs again before the entry is removed, so each removal is checked on its own.
    QVERIFY(zp::app::Associate(xdg.places, program, {}).ok());
    QVERIFY(std::remove(files.desktopEntry.c_str()) == 0);
    QVERIFY(!zp::app::AssociationInPlace(xdg.places, program));
  }

  void associateFailsWhenItCannotWrite() {
    TempXdg xdg;
    // A file where the data folder should be.
    WriteText(xdg.places.dataHome, "x");
    zp::Status s = zp::app::Associate(xdg.places, "/opt/zp/zorbitp", {});
    QVERIFY(!s.ok());
    QVERIFY(!s.message().empty());
    QVERIFY(!zp::app::AssociationInPlace(xdg.places, "/opt/zp/zorbitp"));
  }

  void mimeAppsKeepsOtherLinesAndPutsUsFirst() {
    struct Case {
      const char* name;
      const char* before;
      const char* after;
    };
    // Expected merges: an empty file gets a new group; other groups are kept and the new group
    // follows a blank line; an existing group gets our line at its end, before the blank line. An
    // existing key keeps its other handlers, with ours moved first, no duplicate, no spaces around
    // '=' and a trailing ';'.
    const Case cases[] = {
        {"no file", "", "[Default Applications]\nimage/x-psx-tim=zorbitp.desktop;\n"},
        {"other groups only", "[Added Associations]\ntext/plain=ed.desktop;\n",
         "[Added Associations]\ntext/plain=ed.desktop;\n\n"
         "[Default Applications]\nimage/x-psx-tim=zorbitp.desktop;\n"},
        {"group without our type",
         "[Default Applications]\ntext/plain=ed.desktop;\n\n[Removed Associations]\n",
         "[Default Applications]\ntext/plain=ed.desktop;\nimage/x-psx-tim=zorbitp.desktop;\n\n"
         "[Removed Associations]\n"},
        {"another default first",
         "[Default Applications]\nimage/x-psx-tim = gimp.desktop;zorbitp.desktop;viewer.desktop\n",
         "[Default Applications]\n"
         "image/x-psx-tim=zorbitp.desktop;gimp.desktop;viewer.desktop;\n"},
    };
    for (const Case& c : cases) {
      QVERIFY2(zp::app::MergeMimeApps(c.before) == c.after, c.name);
    }
  }

  void packageFileMatchesTheInstalledOne() {
    // ZP_FIXTURES_DIR is a build-time path. The installed data files two levels above it must
    // match the text and type built into the program.
    const std::string installed = ReadText(ZP_FIXTURES_DIR "/../../data/zorbitp-tim.xml");
    QCOMPARE(installed, std::string(zp::app::TimMimePackageText()));
    const std::string desktop = ReadText(ZP_FIXTURES_DIR "/../../data/zorbitp.desktop");
    QCOMPARE(zp::app::DesktopEntryValue(desktop, "MimeType"),
             std::string(zp::app::kTimMimeType).append(";"));
  }

  void xdgFoldersFollowTheEnvironment() {
    // These variables stay set for the rest of this process.
    qputenv("HOME", "/home/u");
    qputenv("XDG_DATA_HOME", "/x/data/");
    qputenv("XDG_CONFIG_HOME", "relative/is/ignored");
    auto places = zp::app::XdgPlacesFromEnvironment();
    // A trailing slash is dropped, and a relative XDG_CONFIG_HOME is ignored in favour of
    // HOME/.config.
    QCOMPARE(places.dataHome, std::string("/x/data"));
    QCOMPARE(places.configHome, std::string("/home/u/.config"));
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CONFIG_HOME");
    places = zp::app::XdgPlacesFromEnvironment();
    // With XDG_DATA_HOME unset, HOME/.local/share is used.
    QCOMPARE(places.dataHome, std::string("/home/u/.local/share"));
  }
};

// Runs in a QCoreApplication, since no widget is needed.
ZP_APP_TEST_GUILESS("association_test", AssociationTest);
#include "association_test.moc"
