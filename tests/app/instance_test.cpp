// One window per user: the lock, the private folder, a second start handing
// its file over to the running window, and where the program writes when
// its own folder is read-only.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLocalServer>
#include <QProcess>
#include <deque>

#include "app/single_instance.h"
#include "app/startup.h"
#include "app_test_main.h"
#include "core/file_io.h"
#include "window_harness.h"

using namespace zp;
using namespace zp::test;

namespace {

// A folder only this user may enter, inside a scratch folder that is
// removed, with anything the test puts beside it, when the program ends.
std::string PrivateFolder(const char* tag) {
  // A deque never relocates the elements it already holds, so each TempDir stays where it is until
  // static destruction removes it at program exit.
  static std::deque<test::TempDir> scratch;
  // mkdir's mode is reduced by the umask, which is why chmod follows it to set exactly 0700.
  std::string folder = scratch.emplace_back() / tag;
  ::mkdir(folder.c_str(), 0700);
  ::chmod(folder.c_str(), 0700);
  return folder;
}

// The guard sets a variable for one scope, then either restores the earlier value or unsets the
// variable.
struct EnvGuard {
  QByteArray name;
  QByteArray old;
  // This flag tells an unset variable apart from one set to empty, since qgetenv returns an empty
  // array in both cases.
  bool had;
  EnvGuard(const char* n, const QByteArray& value)
      : name(n), old(qgetenv(n)), had(qEnvironmentVariableIsSet(n)) {
    qputenv(n, value);
  }
  ~EnvGuard() {
    if (had) {
      qputenv(name, old);
    } else {
      qunsetenv(name);
    }
  }
};

}  // namespace

class InstanceTest : public QObject {
  Q_OBJECT

 private slots:
  void theLockHasOneHolder() {
    const std::string folder = PrivateFolder("lock");
    Result<app::InstanceLock> first = app::InstanceLock::Take(folder);
    QVERIFY2(first.ok(), first.message().c_str());
    QVERIFY(first->held());
    // A second Take succeeds but does not hold the lock, so another holder is reported as a state,
    // not as an error.
    Result<app::InstanceLock> second = app::InstanceLock::Take(folder);
    QVERIFY(second.ok());
    QVERIFY(!second->held());
    // Replacing the lock with a default-constructed one releases the hold, which lets the third
    // Take get it.
    first = app::InstanceLock();
    Result<app::InstanceLock> third = app::InstanceLock::Take(folder);
    QVERIFY(third.ok() && third->held());
  }

  void theFolderMustBeTheUsersAlone_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("link");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("0700") << 0700 << false << true;
    QTest::newRow("0755: others may enter") << 0755 << false << false;
    QTest::newRow("0770: the group may write") << 0770 << false << false;
    QTest::newRow("a link to a 0700 folder") << 0700 << true << false;
  }
  void theFolderMustBeTheUsersAlone() {
    QFETCH(int, mode);
    QFETCH(bool, link);
    QFETCH(bool, accepted);
    // The mode is applied after PrivateFolder has set 0700, so each row tests exactly the mode it
    // names.
    std::string folder = PrivateFolder("runtime");
    ::chmod(folder.c_str(), mode_t(mode));
    if (link) {
      const std::string linked = folder + "-link";
      QCOMPARE(::symlink(folder.c_str(), linked.c_str()), 0);
      folder = linked;
    }
    EnvGuard env("XDG_RUNTIME_DIR", QByteArray::fromStdString(folder));
    Result<std::string> chosen = app::DefaultInstanceFolder();
    QCOMPARE(chosen.ok(), accepted);
    // An accepted folder is returned unchanged; a symlink is not followed to its 0700 target but
    // rejected.
    if (accepted) QCOMPARE(*chosen, folder);
  }

  // Without XDG_RUNTIME_DIR the folder is made below the user's own cache
  // folder: a name in the shared /tmp could be taken by another user first.
  void withoutARuntimeFolderTheCacheFolderIsUsed() {
    const std::string cache = PrivateFolder("cache") + "/nested";
    const std::string home = PrivateFolder("home");
    // The guard remembers the outer value so it can be restored; the qunsetenv then removes the
    // variable altogether.
    EnvGuard runtime("XDG_RUNTIME_DIR", QByteArray());
    qunsetenv("XDG_RUNTIME_DIR");
    // The effective uid goes into the folder name.
    const std::string uid = std::to_string(::geteuid());
    {
      EnvGuard xdg("XDG_CACHE_HOME", QByteArray::fromStdString(cache));
      Result<std::string> chosen = app::DefaultInstanceFolder();
      QVERIFY2(chosen.ok(), chosen.message().c_str());
      // "nested" did not exist beforehand, so the call makes the missing folders; the lstat below
      // confirms the result is a real 0700 folder.
      QCOMPARE(*chosen, cache + "/zorbitp-" + uid);
      struct stat st {};
      // lstat reports a symlink at this path as itself, not as its target.
      QCOMPARE(::lstat(chosen->c_str(), &st), 0);
      QCOMPARE(int(st.st_mode & 07777), 0700);
    }
    // Without XDG_CACHE_HOME, the fallback is HOME/.cache.
    EnvGuard xdg("XDG_CACHE_HOME", QByteArray());
    qunsetenv("XDG_CACHE_HOME");
    EnvGuard homeEnv("HOME", QByteArray::fromStdString(home));
    Result<std::string> chosen = app::DefaultInstanceFolder();
    QVERIFY2(chosen.ok(), chosen.message().c_str());
    QCOMPARE(*chosen, home + "/.cache/zorbitp-" + uid);
  }

  void aSecondStartHandsItsFileToTheFirst() {
    const std::string folder = PrivateFolder("instance");
    Window w;
    // The test holds the lock, so each program started below finds a holder and hands its
    // arguments over instead of opening a window.
    Result<app::InstanceLock> lock = app::InstanceLock::Take(folder);
    QVERIFY(lock.ok() && lock->held());
    // A socket file left behind by a crash does not stop the listening.
    test::WriteBytes(app::InstanceSocketPath(folder).toStdString(), {1});
    QStringList received;
    Result<QLocalServer*> server =
        app::ListenForHandOvers(folder, w.s->window, [&](const QStringList& args) {
          received = args;
          if (!args.isEmpty()) app::ScanNamedFile(*w.s, args.front());
        });
    QVERIFY2(server.ok(), server.message().c_str());

    TimContainer c;
    c.Add({.mode = 2, .data = {0x1F, 0x00}});
    c.Write(w.Path("handed.bin"));
    QDir().mkpath(QString::fromStdString(w.Path("sub")));
    const struct {
      QStringList args;
      int rowsAfter;
    } starts[] = {
        {{"handed.bin", "ignored.bin"}, 1},  // relative to the second start's folder
        {{"sub"}, 1},                        // a folder: nothing happens
        {{}, 1},
    };
    for (const auto& start : starts) {
      // XDG_RUNTIME_DIR points the started program at this same folder, and the offscreen platform
      // lets it run without a display.
      QProcess second;
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert("XDG_RUNTIME_DIR", QString::fromStdString(folder));
      env.insert("QT_QPA_PLATFORM", "offscreen");
      second.setProcessEnvironment(env);
      // A relative name is resolved against this working directory, which is why "handed.bin"
      // reaches the list as w.Path("handed.bin").
      second.setWorkingDirectory(QString::fromStdString(w.work));
      second.start(ZP_GUI_PATH, start.args);
      QVERIFY(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 30000));
      QCOMPARE(second.exitStatus(), QProcess::NormalExit);
      QCOMPARE(second.exitCode(), 0);
      QVERIFY(w.WaitForScan());
      // Only the first start adds a row; the folder and the empty argument list leave the count at
      // 1.
      QCOMPARE(w.Rows(ListId::kGood), start.rowsAfter);
    }
    QCOMPARE(w.s->lists.good.sources.front(), w.Path("handed.bin"));
    // received is empty at the end because a later start delivered an empty list, which overwrote
    // the one from the first start.
    QVERIFY(received.isEmpty());
    QDir(QString::fromStdString(folder)).removeRecursively();
  }

  void workFolderIsTheProgramsFolderWhenPortableAndWritable() {
    const test::TempDir dir;
    const std::string bin = dir.path();
    // The portable marker sits next to the program. TempDir's path ends with a separator, which is
    // why names are appended to it directly.
    test::WriteBytes(bin + "zorbitp.portable", {});
    const app::WorkPlaceChoice choice = app::ChooseWorkPlace(bin + "zorbitp", bin + "docs");
    QVERIFY(choice.ok);
    QCOMPARE(choice.place.programPath, bin + "zorbitp");
    QCOMPARE(choice.place.workFolder, bin);
    // When the program's own folder is used, no documents folder is created.
    QVERIFY(!IsDirectory(bin + "docs"));
  }

  // A writable folder outside the build tree, without the portable marker:
  // an installed program, such as one in ~/.local/bin.
  void anInstalledProgramWritesBelowTheDocumentsFolder() {
    const test::TempDir dir;
    const std::string base = dir.path();
    QDir().mkpath(QString::fromStdString(base + "bin"));
    // Without the marker, the work folder and the program path move to docs/ZorbitPlus, and that
    // folder is created.
    const app::WorkPlaceChoice choice = app::ChooseWorkPlace(base + "bin/zorbitp", base + "docs");
    QVERIFY(choice.ok);
    QCOMPARE(choice.place.programPath, base + "docs/ZorbitPlus/zorbitp");
    QCOMPARE(choice.place.workFolder, base + "docs/ZorbitPlus/");
    QVERIFY(IsDirectory(base + "docs/ZorbitPlus"));
  }

  // Last: it moves this process's main thread into its own mount namespace.
  void workFolderMovesToDocumentsOnAReadOnlyFolder() {
    const test::TempDir dir;
    const std::string base = dir.path();
    const std::string ro = base + "ro";
    QDir().mkpath(QString::fromStdString(ro));
    // The new mount namespace applies to this thread only. Marking "/" private keeps the read-only
    // tmpfs from propagating outside it, and without privilege the test is skipped.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", ro.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0) {
      QSKIP("cannot mount a read-only file system here (needs CAP_SYS_ADMIN)");
    }
    // The program's folder is read-only, so the work place moves to the writable documents folder.
    const app::WorkPlaceChoice moved = app::ChooseWorkPlace(ro + "/zorbitp", base + "docs");
    QVERIFY(moved.ok);
    QCOMPARE(moved.place.programPath, base + "docs/ZorbitPlus/zorbitp");
    QCOMPARE(moved.place.workFolder, base + "docs/ZorbitPlus/");
    QVERIFY(IsDirectory(base + "docs/ZorbitPlus"));

    // Documents on the read-only file system too: the message, then the end.
    Window w;
    // With the documents folder also read-only, the step returns false after exactly one error
    // message, whose lines are separated by "\r\n".
    QVERIFY(!app::RunStartupStep(*w.s, ro + "/zorbitp", ro + "/docs", {}));
    QCOMPARE(w.shown.size(), size_t(1));
    QCOMPARE(w.shown[0].caption, QString("Error"));
    QCOMPARE(w.shown[0].text, QString("Can not create directory:\r\n\"%1/docs/ZorbitPlus\"\r\n"
                                      "The program will be closed.")
                                  .arg(ro.c_str()));
    ::umount2(ro.c_str(), MNT_DETACH);
  }
};

ZP_APP_TEST("instance_test", InstanceTest);
#include "instance_test.moc"
