// Work off the window's thread: a piece of work (a write-back with its
// backup copy, a PNG encoding, a BMP conversion) runs on a worker thread,
// and its result is applied on the window's thread when it ends. Meanwhile
// the window is busy: "&File" and the lists are disabled as during a scan,
// the commands that change the entry or the lists do nothing, and scans
// that arrive are queued.
#pragma once

#include <QFuture>
#include <QMainWindow>
#include <QMetaObject>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>

#include "app/main_window_state.h"
#include "core/container.h"
#include "core/work_progress.h"
#include "io/write_guard.h"

namespace zp::app {

struct ListsState;
struct MainState;
struct WorkState;

// Runs `fn` on the window's thread and returns at once.
template <typename Fn>
void Post(WindowState& s, Fn fn) {
  QMetaObject::invokeMethod(s.window, std::move(fn), Qt::QueuedConnection);
}

// Runs `fn` on the window's thread and waits for its answer, giving up with
// `fallback` when `cancel` is set meanwhile (the window's thread may be
// waiting for this worker to end).
template <typename T, typename Fn>
T Ask(WindowState& s, const std::atomic<bool>& cancel, T fallback, Fn fn) {
  auto answer = std::make_shared<std::promise<T>>();
  std::future<T> future = answer->get_future();
  Post(s, [answer, fn = std::move(fn)]() mutable { answer->set_value(fn()); });
  while (future.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
    if (cancel.load()) return fallback;
  }
  return future.get();
}

// The window's face of WorkProgress: the progress bar, a percent at a
// time, and the status bar; cancelled when the window closes.
class WindowProgress : public WorkProgress {
 public:
  WindowProgress(MainState& s, const std::atomic<bool>& cancel) : WorkProgress(&cancel), s_(s) {}
  void SetRange(uint64_t total) override { total_ = total; }
  void SetValue(uint64_t done) override;
  void SetStatus(std::string_view text) override;
  // The progress bar has been moved by this work.
  bool Shown() const { return percent_.load() >= 0; }

 private:
  MainState& s_;
  std::atomic<uint64_t> total_{0};
  std::atomic<int> percent_{-1};  // last shown on the progress bar; -1: none yet
};

// The running piece of work.
struct WorkRun {
  explicit WorkRun(MainState& s) : progress(s, cancel) {}
  std::atomic<bool> cancel{false};  // the window closes: questions answer no
  WindowProgress progress;
  QFuture<void> future;
};

// What a piece of work reaches from its worker thread.
class WorkLink {
 public:
  WorkLink(MainState& s, std::shared_ptr<WorkRun> run) : s_(s), run_(std::move(run)) {}

  // The big-file question, asked through the dialog seam on the window's
  // thread while the worker waits; no once the window is closing.
  BigFileQuestion BigFile() const;
  // The work's progress on the progress bar; cancelled when the window
  // closes (a wait for another writer ends).
  WorkProgress& Progress() const { return run_->progress; }
  // A write's notices (an interrupted write undone, the wait for another
  // writer, leftovers removed): standard error, and the status bar.
  Notice Notices() const;

 private:
  MainState& s_;
  std::shared_ptr<WorkRun> run_;
};

// Runs `work` on a worker thread, then `apply` on the window's thread
// (nothing once the window is closing). "&File" and the lists are enabled
// again before `apply` runs; `apply` may start the next piece of work, and
// the window stays busy until the last one has been applied.
void StartWork(MainState& s, std::function<void(WorkLink&)> work,
               std::function<void(MainState&)> apply);

// StartWork for work with a result: `work(link)` returns a T, which
// `apply(s, T)` receives.
template <typename T, typename Work, typename Apply>
void RunWork(MainState& s, Work work, Apply apply) {
  auto result = std::make_shared<std::optional<T>>();
  StartWork(
      s, [result, work = std::move(work)](WorkLink& link) mutable { result->emplace(work(link)); },
      [result, apply = std::move(apply)](MainState& st) mutable {
        apply(st, std::move(**result));
      });
}

// Holds the window busy for its lifetime (MainState::busy), as running work
// does; when the last hold ends, the idle hooks run (the scans that arrived
// meanwhile start).
class BusyScope {
 public:
  explicit BusyScope(MainState& s);
  ~BusyScope();
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  MainState& s_;
};

// Enables or disables the two result lists (they stay still while a scan
// or a piece of work runs).
void SetListsEnabled(ListsState& s, bool enabled);

// An export or an edit holds the window (its work running or its steps
// between two pieces of work).
bool WorkRunning(const WorkState& s);

// Lets the running work's questions answer no and waits for it to end.
void StopWorkAndWait(WorkState& s);

}  // namespace zp::app
