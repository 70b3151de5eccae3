// The time from a row change to the painted picture in the window: builds
// the main window offscreen with WORK as its work folder, scans FILE as a
// file named on the command line would be, opens the first row of the list
// of good finds, and then steps down the list with the Down key and back up
// with the Up key, as a user does, until COUNT pictures (default 100) have
// been timed. Each step is timed from the key press until the picture of
// the new row has been painted; rows whose find has no picture (mixed
// finds) are stepped over and not counted. Prints each time, and the median
// on standard error, with the median CPU time of the window's thread over
// the same steps.
//   QT_QPA_PLATFORM=offscreen window_open_driver WORK FILE [COUNT]
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include "app/main_lists.h"
#include "app/main_scan.h"
#include "app/main_state.h"
#include "app/uMain.h"
#include "app/widgets.h"
#include "core/heap_policy.h"

namespace {

using Clock = std::chrono::steady_clock;

// CPU time of the calling thread, in milliseconds: on a loaded machine the
// wall time holds the waits for a core as well.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct StepTime {
  double wall = 0;
  double cpu = 0;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Notes each paint of a widget.
class PaintWatch : public QObject {
 public:
  bool painted = false;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) painted = true;
    return false;
  }
};

// Steps down the current list and back up, again and again, until `count`
// pictures have been timed.
std::vector<StepTime> StepThrough(zp::app::MainState& s, QTableView* view, PaintWatch& watch,
                                  int count) {
  std::vector<StepTime> times;
  const int rows = view->model()->rowCount();
  int row = 0;
  int direction = 1;
  for (int steps = 0; rows > 1 && int(times.size()) < count && steps < 100 * count; ++steps) {
    if (row + direction < 0 || row + direction >= rows) direction = -direction;
    row += direction;
    const Qt::Key key = direction > 0 ? Qt::Key_Down : Qt::Key_Up;
    watch.painted = false;
    const Clock::time_point start = Clock::now();
    const double cpu = ThreadCpuMs();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(view, &press);
    QApplication::sendEvent(view, &release);
    if (s.displayImage.isNull() || !s.imageControl->isVisible()) continue;  // nothing to paint
    const Clock::time_point limit = start + std::chrono::seconds(5);
    while (!watch.painted && Clock::now() < limit) QApplication::processEvents();
    if (!watch.painted) continue;
    times.push_back({std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
                     ThreadCpuMs() - cpu});
  }
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fputs("usage: window_open_driver WORK FILE [COUNT]\n", stderr);
    return 2;
  }
  const int count = argc == 4 ? std::atoi(argv[3]) : 100;
  zp::KeepPictureMemory();  // as the window's own start does
  QApplication app(argc, argv);
  std::unique_ptr<zp::app::MainState> state = zp::app::BuildMainWindow(zp::app::QtDialogs());
  zp::app::MainState& s = *state;
  s.workFolder = std::string(argv[1]) + "/";
  s.programPath = s.workFolder + "zorbitp";
  s.window->resize(1280, 960);
  s.window->show();
  PaintWatch watch;
  s.imageControl->installEventFilter(&watch);

  int status = 0;
  s.onScanEnd.push_back([&watch, count, &status](zp::app::MainState& st) {
    QTimer::singleShot(0, [&st, &watch, count, &status] {
      st.listTabs->setCurrentIndex(0);
      st.currentList = zp::ListId::kGood;
      QTableView* view = st.listViews[0];
      if (view->model()->rowCount() == 0) {
        std::fputs("window_open_driver: the scan listed no good find\n", stderr);
        status = 1;
        QApplication::exit(1);
        return;
      }
      view->setFocus();
      zp::app::SelectListRow(st, 0);
      zp::app::OpenSelectedRow(st);
      QApplication::processEvents();
      std::vector<StepTime> times = StepThrough(st, view, watch, count);
      std::vector<double> wall, cpu;
      for (const StepTime& t : times) {
        std::printf("%.3f\t%.3f\n", t.wall, t.cpu);
        wall.push_back(t.wall);
        cpu.push_back(t.cpu);
      }
      if (times.empty()) {
        std::fputs("window_open_driver: no picture was painted\n", stderr);
        status = 1;
      } else {
        std::fprintf(stderr,
                     "row change to painted picture: median %.3f ms (window thread's CPU time "
                     "%.3f ms) over %zu finds\n",
                     Median(wall), Median(cpu), times.size());
      }
      QApplication::exit(status);
    });
  });
  const QString file = QString::fromLocal8Bit(argv[2]);
  QTimer::singleShot(0, [&s, file] { zp::app::ScanNamedFile(s, file); });
  app.exec();
  return status;
}
