/*
 * Runs exports and edits on a worker thread and applies their results on the window's thread.
 * StartWork raises MainState::busy, locks "&File" and the lists, and makes a WorkRun that is
 * shared by the worker's WorkLink and the watcher's finished handler. FinishWork then undoes that
 * on the window's thread: it drops s.work, resets the progress bar, unlocks, applies, and lowers
 * busy. BusyScope raises and lowers the same counter, so the idle hooks run only when the last
 * hold of either kind ends.
 */
#include "app/main_work.h"

#include <QFutureWatcher>
#include <QProgressBar>
#include <QtConcurrent/QtConcurrentRun>
#include <cstdio>

#include <QTableView>

#include "app/main_menu.h"
#include "app/main_state.h"
#include "app/main_status.h"

namespace zp::app {
namespace {

void RunIdleHooks(MainState& s) {
  for (auto& hook : s.onIdle) hook(s);
}

// What a running export or edit holds still, as a scan does: the "&File"
// menu and the lists (the entry and the lists must stay as they are).
void LockForWork(MainState& s, bool locked) {
  SetItemEnabled(s, kItemFile, !locked);
  SetListsEnabled(s, !locked);
}

void FinishWork(MainState& s, const std::shared_ptr<WorkRun>& run,
                const std::function<void(MainState&)>& apply) {
  // s.work is cleared before `apply` runs, so a new run that `apply` starts and stores in s.work
  // is kept.
  if (s.work == run) s.work.reset();
  if (run->progress.Shown()) s.progressBar->setValue(0);
  if (!s.closing) {
    LockForWork(s, false);
    apply(s);
  }
  // busy drops only after `apply`, so when `apply` starts the next piece of work (busy back up by
  // one), it never reaches zero in between and the queued scans do not start between two pieces.
  --s.busy;
  if (s.busy == 0 && !s.closing) RunIdleHooks(s);
}

}  // namespace

BusyScope::BusyScope(MainState& s) : s_(s) {
  ++s_.busy;
}

BusyScope::~BusyScope() {
  --s_.busy;
  if (s_.busy == 0 && !s_.closing) RunIdleHooks(s_);
}

void SetListsEnabled(ListsState& s, bool enabled) {
  for (QTableView* view : s.listViews) view->setEnabled(enabled);
}

BigFileQuestion WorkLink::BigFile() const {
  return [&s = s_, run = run_](const std::string& path, uint64_t size) {
    // Once `cancel` is set, Ask gives up with false; the inner check of `closing` answers no for a
    // question that was already posted.
    return Ask(s, run->cancel, false, [&s, path, size] {
      if (s.closing) return false;
      return AskBigFile(s.dialogs, s.window)(path, size);
    });
  };
}

void WindowProgress::SetValue(uint64_t done) {
  const uint64_t total = total_.load();
  // Clamped to 0..100; with no total set it counts as done. Example: done 50 of total 200 gives
  // 25. The exchange posts only when the percent changes, so at most 101 updates reach the window.
  const int percent = total > 0 ? int(std::min(done, total) * 100 / total) : 100;
  if (percent_.exchange(percent) == percent) return;
  Post(s_, [&s = s_, percent] {
    s.progressBar->setRange(0, 100);
    s.progressBar->setValue(percent);
  });
}

void WindowProgress::SetStatus(std::string_view text) {
  Post(s_, [&s = s_, t = QString::fromUtf8(text.data(), qsizetype(text.size()))] {
    SetStatusText(s, t);
  });
}

Notice WorkLink::Notices() const {
  return [&s = s_](const std::string& text) {
    std::fprintf(stderr, "zorbitp: %s\n", text.c_str());
    Post(s, [&s, t = QString::fromStdString(text)] { SetStatusText(s, t); });
  };
}

void StartWork(MainState& s, std::function<void(WorkLink&)> work,
               std::function<void(MainState&)> apply) {
  ++s.busy;
  LockForWork(s, true);
  auto run = std::make_shared<WorkRun>(s);
  s.work = run;
  auto* watcher = new QFutureWatcher<void>(s.window);
  QObject::connect(watcher, &QFutureWatcher<void>::finished, s.window,
                   [&s, watcher, run, apply = std::move(apply)] {
                     watcher->deleteLater();
                     FinishWork(s, run, apply);
                   });
  run->future = QtConcurrent::run(
      [link = WorkLink(s, run), work = std::move(work)]() mutable { work(link); });
  watcher->setFuture(run->future);
}

bool WorkRunning(const WorkState& s) {
  return s.busy > 0;
}

void StopWorkAndWait(WorkState& s) {
  if (s.stopBatch) {
    // stopBatch is emptied before it is called, so a second call does not stop the batch twice.
    const std::function<void()> stop = std::move(s.stopBatch);
    s.stopBatch = nullptr;
    stop();
  }
  if (!s.work) return;
  // Setting cancel makes a worker that is waiting in Ask return its fallback, so waitForFinished
  // here cannot wait on a question that only this thread would answer.
  s.work->cancel = true;
  s.work->future.waitForFinished();
}

}  // namespace zp::app
