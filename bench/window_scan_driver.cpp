// The window's scan of one file, to the end of the run: builds the main
// window offscreen with WORK as its work folder, scans FILE as a file named
// on the command line would be, and quits once the end-of-run routine has
// run. bench/compare.sh times the whole process against the command line's
// whole pass; the time from the start of the scan to the end of the run is
// printed too.
//   QT_QPA_PLATFORM=offscreen window_scan_driver WORK FILE
// Started under a real-time policy (chrt, as bench/compare.sh may be run on
// a busy machine), the driver keeps every thread of the process on that
// policy: QThread would start the scan worker on the normal one.
#include <dirent.h>
#include <sched.h>
#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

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
#include "app/uMain.h"

namespace {

// Puts every thread of this process on the scheduling policy of the calling
// thread, over and over until `done`; does nothing under the normal policy.
void KeepThreadsOnOurPolicy(const std::atomic<bool>& done) {
  const int policy = sched_getscheduler(0);
  sched_param param{};
  sched_getparam(0, &param);
  if (policy != SCHED_FIFO && policy != SCHED_RR) return;
  while (!done) {
    if (DIR* tasks = opendir("/proc/self/task")) {
      while (dirent* e = readdir(tasks)) {
        const int tid = std::atoi(e->d_name);
        if (tid > 0 && sched_getscheduler(tid) != policy) sched_setscheduler(tid, policy, &param);
      }
      closedir(tasks);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: window_scan_driver WORK FILE\n", stderr);
    return 2;
  }
  std::atomic<bool> done{false};
  std::thread keeper(KeepThreadsOnOurPolicy, std::cref(done));
  QApplication app(argc, argv);
  std::unique_ptr<zp::app::MainState> state = zp::app::BuildMainWindow(zp::app::QtDialogs());
  zp::app::MainState& s = *state;
  s.workFolder = std::string(argv[1]) + "/";
  s.programPath = s.workFolder + "zorbitp";
  using Clock = std::chrono::steady_clock;
  Clock::time_point start;
  s.onScanEnd.push_back([&start](zp::app::MainState&) {
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::fprintf(stderr, "window scan: %.3f s\n", seconds);
    QTimer::singleShot(0, [] { QApplication::exit(0); });
  });
  s.window->show();
  const QString file = QString::fromLocal8Bit(argv[2]);
  QTimer::singleShot(0, [&s, &start, file] {
    start = Clock::now();
    zp::app::ScanNamedFile(s, file);
  });
  const int code = app.exec();
  done = true;
  keeper.join();
  return code;
}
