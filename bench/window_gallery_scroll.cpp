// How long the window's event loop stands still while the "Gallery" tab is
// scrolled from the top of a big list to its bottom. The list holds FINDS
// rows (default 250,000) that point, in turn, at 64 TIMs of every kind and
// of sizes up to 256 x 256 pixels in one container, so every thumbnail in
// view is new to the gallery and must be drawn. The real window, headless:
// for each thumbnail size (64, 128, 256 px) the scroll bar is moved by
// STEPS equal jumps (default 1000) from top to bottom, one jump each 16 ms
// (a frame), while a 10 ms timer records the longest gap between two of
// its ticks (10 ms when nothing holds the loop up). Prints, per size, the
// longest gap, the thumbnails drawn and the largest cache size seen.
//
//   window_gallery_scroll FOLDER [FINDS] [STEPS]
//
// FOLDER receives the container (removed at the end).
#include <unistd.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/gallery.h"
#include "app/main_lists.h"
#include "app/main_state.h"
#include "app/uMain.h"
#include "app/widgets.h"
#include "core/file_io.h"
#include "support/tim_builder.h"

namespace {

using namespace zp;

struct Placed {
  uint64_t offset;
  std::string tail;  // "_G_4c"
  std::string size;  // entry size, six hex digits
  std::string resolution;
};

// 64 TIMs: 4- and 8-bit with CLUTs, 16- and 24-bit, from 16 to 256 pixels a
// side, one after the other.
std::vector<Placed> WriteContainer(const std::string& path) {
  struct Kind {
    uint8_t mode;
    const char* tail;
    int pixelsPerUnit2;  // pixels per 16-bit unit, times 2
  };
  const Kind kinds[] = {{8, "_G_4c", 8}, {9, "_G_8c", 4}, {2, "_G_16nc", 2}, {3, "_G_24nc", 1}};
  std::vector<uint8_t> bytes(16, 0);
  std::vector<Placed> placed;
  for (int i = 0; i < 64; ++i) {
    const Kind& k = kinds[i % 4];
    const int pixels = 16 << (i / 4 % 5);  // 16 .. 256
    test::TimSpec spec;
    spec.mode = k.mode;
    spec.width = uint16_t(pixels * 2 / k.pixelsPerUnit2);
    spec.height = uint16_t(pixels);
    spec.seed = uint32_t(i + 1);
    if (k.mode >= 8) {
      spec.clutColours = k.mode == 8 ? 16 : 256;
      spec.clutCount = 1;
    }
    const std::vector<uint8_t> tim = test::BuildTim(spec);
    char size[16];
    std::snprintf(size, sizeof size, "%06" PRIX64, test::SpecEntrySize(spec));
    placed.push_back(
        {bytes.size(), k.tail, size, std::to_string(pixels) + "x" + std::to_string(pixels)});
    bytes.insert(bytes.end(), tim.begin(), tim.end());
    bytes.resize((bytes.size() + 16 + 15) / 16 * 16, 0);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return out ? placed : std::vector<Placed>();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: window_gallery_scroll FOLDER [FINDS] [STEPS]\n");
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/";
  const size_t finds = argc > 2 ? size_t(std::max(1L, std::atol(argv[2]))) : 250000;
  const int steps = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1000;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (Status made = MakeDirs(folder); !made) {
    std::fprintf(stderr, "window_gallery_scroll: %s\n", made.message().c_str());
    return 1;
  }
  const std::string container = folder + "gallery_finds.bin";
  const std::vector<Placed> placed = WriteContainer(container);
  if (placed.empty()) {
    std::fprintf(stderr, "window_gallery_scroll: cannot write %s\n", container.c_str());
    return 1;
  }

  std::unique_ptr<app::MainState> state = app::BuildMainWindow(app::Dialogs{});
  app::MainState& s = *state;
  s.workFolder = folder;
  s.window->show();
  s.lists.good.Reserve(finds);
  for (size_t i = 0; i < finds; ++i) {
    const Placed& p = placed[i % placed.size()];
    s.lists.good.Append(p.tail, p.size, p.resolution, p.offset, container);
  }
  s.listModels[0]->RowsAppended(0);
  app::UpdateCounter(s);
  s.viewTabs->setCurrentWidget(app::GalleryPage(s));
  QAbstractScrollArea* view = app::GalleryView(s);
  QScrollBar* bar = view->verticalScrollBar();

  std::printf("%zu finds, %d jumps from top to bottom, one a frame (16 ms); gallery %dx%d\n", finds,
              steps, view->viewport()->width(), view->viewport()->height());
  {
    // For comparison: the same timer on the window with nothing to do for
    // 3 s; what the machine itself adds.
    QElapsedTimer idle, sinceTick;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      longest = std::max(longest, sinceTick.nsecsElapsed());
      sinceTick.restart();
    });
    ticker.start();
    sinceTick.start();
    idle.start();
    while (idle.elapsed() < 3000)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    std::printf("idle window, 3 s: longest gap between ticks %.1f ms\n", double(longest) / 1e6);
  }
  const int sides[] = {64, 128, 256};
  for (int side : sides) {
    while (app::GalleryNow(s).side > side) app::StepGallerySide(s, -1, {});
    while (app::GalleryNow(s).side < side) app::StepGallerySide(s, +1, {});
    bar->setValue(0);
    const size_t renderedBefore = app::GalleryNow(s).rendered;
    QElapsedTimer settle;
    settle.start();
    while (!app::GalleryNow(s).idle && settle.elapsed() < 20000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    QElapsedTimer sinceTick, clock;
    qint64 longest = 0;
    size_t largestCache = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      longest = std::max(longest, sinceTick.nsecsElapsed());
      sinceTick.restart();
      largestCache = std::max(largestCache, app::GalleryNow(s).cacheBytes);
    });
    int step = 0;
    const int top = bar->maximum();
    QTimer frames;
    frames.setTimerType(Qt::PreciseTimer);
    frames.setInterval(16);
    QObject::connect(&frames, &QTimer::timeout, [&] {
      ++step;
      bar->setValue(int(int64_t(top) * step / steps));
      if (step >= steps) frames.stop();
    });
    ticker.start();
    sinceTick.start();
    clock.start();
    frames.start();
    while (frames.isActive()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // The last screen is drawn too.
    while (!app::GalleryNow(s).idle && clock.elapsed() < 600000)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ticker.stop();
    longest = std::max(longest, sinceTick.nsecsElapsed());
    const app::GalleryFacts f = app::GalleryNow(s);
    largestCache = std::max(largestCache, f.cacheBytes);
    std::printf(
        "thumbnails %3d px: longest gap between ticks %.1f ms; %.1f s; %zu thumbnails drawn; "
        "cache at most %.1f MB (budget %.0f MB)\n",
        side, double(longest) / 1e6, double(clock.elapsed()) / 1e3, f.rendered - renderedBefore,
        double(largestCache) / (1 << 20), double(f.cacheBudget) / (1 << 20));
    std::fflush(stdout);
  }
  state.reset();
  ::unlink(container.c_str());
  ::rmdir(folder.c_str());
  return 0;
}
