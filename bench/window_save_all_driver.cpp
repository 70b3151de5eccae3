// The window's "&Save All Images (First Palette)" over the good finds of one
// file: builds the main window offscreen with WORK as its work folder, scans
// FILE as a file named on the command line would be (the results file of an
// earlier scan answers it), runs the batch with THREADS encoding threads
// (0, the default: one per core) and quits when it has ended. Message boxes
// are answered at once and written to standard error, with the time from the
// start of the batch to its end. bench/export_all.sh times the whole process.
//   QT_QPA_PLATFORM=offscreen window_save_all_driver WORK FILE [THREADS]
#include <QApplication>
#include <QMainWindow>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/main_menu.h"
#include "app/main_scan.h"
#include "app/main_state.h"
#include "app/main_work.h"
#include "app/uMain.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fputs("usage: window_save_all_driver WORK FILE [THREADS]\n", stderr);
    return 2;
  }
  QApplication app(argc, argv);
  zp::app::Dialogs dialogs;
  int errors = 0;
  dialogs.message = [&errors](QWidget*, const zp::app::MessageSpec& m) {
    errors += m.caption == QStringLiteral("Error");
    std::fprintf(stderr, "%s: %s\n", qPrintable(m.caption), qPrintable(m.text));
    return QMessageBox::Ok;
  };
  std::unique_ptr<zp::app::MainState> state = zp::app::BuildMainWindow(std::move(dialogs));
  zp::app::MainState& s = *state;
  s.workFolder = std::string(argv[1]) + "/";
  s.programPath = s.workFolder + "zorbitp";
  s.exportThreads = argc == 4 ? unsigned(std::atoi(argv[3])) : 0;
  using Clock = std::chrono::steady_clock;
  s.onScanEnd.push_back([](zp::app::MainState& st) {
    QTimer::singleShot(0, [&st] {
      const Clock::time_point start = Clock::now();
      zp::app::RunItem(st, zp::app::kItemSaveAllImages);
      auto* poll = new QTimer(st.window);
      QObject::connect(poll, &QTimer::timeout, [&st, start] {
        if (zp::app::WorkRunning(st)) return;
        std::fprintf(stderr, "window save all: %.3f s\n",
                     std::chrono::duration<double>(Clock::now() - start).count());
        QApplication::exit(0);
      });
      poll->start(5);
    });
  });
  s.window->show();
  const QString file = QString::fromLocal8Bit(argv[2]);
  QTimer::singleShot(0, [&s, file] { zp::app::ScanNamedFile(s, file); });
  const int code = app.exec();
  return code != 0 ? code : errors != 0;
}
