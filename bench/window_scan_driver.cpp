// The window's scan of one file, to the end of the run: builds the main
// window offscreen with WORK as its work folder, scans FILE as a file named
// on the command line would be, and quits once the end-of-run routine has
// run. bench/compare.sh times the whole process against the command line's
// whole pass; the time from the start of the scan to the end of the run is
// printed too.
//   QT_QPA_PLATFORM=offscreen window_scan_driver WORK FILE
#include <QApplication>
#include <QMainWindow>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <memory>

#include "app/main_areas.h"
#include "app/uMain.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: window_scan_driver WORK FILE\n", stderr);
    return 2;
  }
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
  return app.exec();
}
