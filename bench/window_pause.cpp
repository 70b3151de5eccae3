// How long the window's event loop stands still during "&Replace TIM..."
// with a backup copy of a 700 MB raw CD image. A 10 ms timer records the
// longest gap between two of its ticks (10 ms when nothing holds the loop
// up), from just before the command until its outcome has been shown; the
// window is the real one, headless.
//
//   window_pause FOLDER [RUNS]
//
// FOLDER receives the image (made on the first run and kept for the next;
// delete it when done), the two replacement TIMs and the backup. Each run
// prints the longest gap and the time the Replace took; the last line gives
// the medians.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/main_edit.h"
#include "app/main_entry.h"
#include "app/main_export.h"
#include "app/main_image.h"
#include "app/main_lists.h"
#include "app/main_menu.h"
#include "app/main_picture.h"
#include "app/main_scan.h"
#include "app/main_status.h"
#include "app/main_work.h"
#include "app/main_write.h"
#include "app/uMain.h"
#include "app/widgets.h"
#include "core/container.h"
#include "core/ecc.h"
#include "core/file_io.h"
#include "core/sector.h"
#include "core/sector_header.h"
#include "io/write_back.h"
#include "support/tim_builder.h"

namespace {

using namespace zp;

constexpr uint64_t kSectors = 700ull * 1000 * 1000 / sector::kSize;
constexpr uint64_t kFindOffset = 100000 * sector::kSize + 1000;  // a user-data byte

// A 16-bit TIM of 384 x 400 units: 307220 bytes, 150 sectors of user data.
std::vector<uint8_t> MakeTim(uint32_t seed) {
  return test::BuildTim({.mode = 2, .width = 384, .height = 400, .seed = seed});
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return bool(out);
}

// Form 1 sectors from 64 random templates (only the address differs, and it
// enters neither the EDC nor the parity), written a few thousand at a time;
// then the find, placed through the user data of its sectors.
bool EnsureImage(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && uint64_t(st.st_size) == kSectors * sector::kSize)
    return true;
  std::mt19937 rng(1);
  std::vector<std::vector<uint8_t>> templates(64, std::vector<uint8_t>(sector::kSize));
  for (auto& s : templates) {
    sector::WriteMode2Form1Header(s.data(), 0);
    for (uint64_t i = sector::kPayloadOffset; i < sector::kPayloadEnd; ++i)
      s[i] = static_cast<uint8_t>(rng());
    ecc::RegenerateSector(s.data());
  }
  std::vector<uint8_t> tim = MakeTim(7);
  const uint64_t firstFindSector = kFindOffset / sector::kSize;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  constexpr uint64_t kBatch = 4096;
  std::vector<uint8_t> batch;
  uint64_t placed = 0;  // TIM bytes placed
  for (uint64_t first = 0; first < kSectors; first += kBatch) {
    const uint64_t count = std::min(kBatch, kSectors - first);
    batch.resize(count * sector::kSize);
    for (uint64_t n = first; n < first + count; ++n) {
      uint8_t* s = batch.data() + (n - first) * sector::kSize;
      std::memcpy(s, templates[n % templates.size()].data(), sector::kSize);
      sector::WriteAddress(s, n);
      if (n < firstFindSector || placed == tim.size()) continue;
      uint64_t at = n == firstFindSector ? kFindOffset % sector::kSize : sector::kPayloadOffset;
      for (; at < sector::kPayloadEnd && placed < tim.size(); ++at) s[at] = tim[placed++];
      ecc::RegenerateSector(s);
    }
    out.write(reinterpret_cast<const char*>(batch.data()), std::streamsize(batch.size()));
  }
  return bool(out);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: window_pause FOLDER [RUNS]\n");
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/";
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  if (Status made = MakeDirs(folder); !made) {
    std::fprintf(stderr, "window_pause: %s\n", made.message().c_str());
    return 1;
  }
  const std::string image = folder + "pause_700mb.bin";
  const std::string a = folder + "a.tim", b = folder + "b.tim";
  if (!EnsureImage(image) || !WriteFile(a, MakeTim(1)) || !WriteFile(b, MakeTim(2))) {
    std::fprintf(stderr, "window_pause: cannot write into %s\n", folder.c_str());
    return 1;
  }

  QString replacement;
  std::vector<app::MessageSpec> shown;
  app::Dialogs dialogs;
  dialogs.file = [&](QWidget*, const app::FileDialogSpec&) { return replacement; };
  dialogs.message = [&](QWidget*, const app::MessageSpec& m) {
    shown.push_back(m);
    return m.buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
  };
  std::unique_ptr<app::MainState> state = app::BuildMainWindow(std::move(dialogs));
  app::MainState& s = *state;
  s.workFolder = folder;
  s.window->show();
  app::SetItemChecked(s, app::kItemCreateBackup, true);

  // The find as a scan lists it.
  const std::vector<uint8_t> tim = MakeTim(0);
  char sizeText[32];
  std::snprintf(sizeText, sizeof sizeText, "%06" PRIX64, uint64_t(tim.size()));
  s.lists.good.Append("_G_16nc", sizeText, "384x400", kFindOffset, image);
  s.listModels[0]->RowsAppended(0);
  app::SelectListRow(s, 0);
  app::OpenSelectedRow(s);
  if (!s.entry.decoded()) {
    std::fprintf(stderr, "window_pause: the find does not open\n");
    return 1;
  }

  // The longest gap between the ticks of a 10 ms timer while `busy` holds,
  // from the call of `start` on.
  auto longestGap = [](const std::function<void()>& start, const std::function<bool()>& busy) {
    QElapsedTimer sinceTick;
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
    start();
    while (busy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return double(std::max(longest, sinceTick.nsecsElapsed())) / 1e6;
  };

  // For comparison: the same timer on a window with nothing to do, as long
  // as a Replace takes; what the machine itself adds.
  QElapsedTimer idle;
  const double idleGap = longestGap([&] { idle.start(); }, [&] { return idle.elapsed() < 3000; });
  std::printf("idle window, 3 s: longest gap between ticks %.1f ms\n", idleGap);

  std::vector<double> gaps, totals;
  for (int run = 0; run < runs; ++run) {
    replacement = QString::fromStdString(run % 2 ? b : a);
    shown.clear();
    QElapsedTimer clock;
    const double gap = longestGap(
        [&] {
          clock.start();
          app::RunItem(s, app::kItemReplaceTim);
        },
        [&] { return app::WorkRunning(s); });
    const double total = double(clock.nsecsElapsed()) / 1e6;
    if (shown.empty() || shown.back().caption != QStringLiteral("Information")) {
      std::fprintf(stderr, "window_pause: the Replace failed: %s\n",
                   shown.empty() ? "nothing shown" : qPrintable(shown.back().text));
      return 1;
    }
    gaps.push_back(gap);
    totals.push_back(total);
    std::printf("run %d: longest gap between ticks %.1f ms, Replace with backup %.0f ms\n", run + 1,
                gap, total);
  }
  std::printf("median: longest gap between ticks %.1f ms, Replace with backup %.0f ms (%d runs)\n",
              Median(gaps), Median(totals), runs);
  ::unlink(BackupPathOf(image).c_str());
  ::unlink(a.c_str());
  ::unlink(b.c_str());
  state.reset();
  return 0;
}
