// Long work's progress and its cancel request, one small interface for all
// of it: the scan's helpers, a write-back and its backup copy, the imports
// and the emulator work report here, and each front end adapts it once (the
// window to its progress bar and Stop, the command line to its progress
// line). Plain C++; every report may come from a worker thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

namespace zp {

class WorkProgress {
 public:
  // `cancel`, when set, is the flag Stop (or closing the window, or the
  // terminal) raises; it outlives the work.
  explicit WorkProgress(const std::atomic<bool>* cancel = nullptr) : cancel_(cancel) {}
  virtual ~WorkProgress() = default;
  WorkProgress(const WorkProgress&) = delete;
  WorkProgress& operator=(const WorkProgress&) = delete;

  // The work has `total` steps (bytes, finds, pictures); the value starts
  // again from 0.
  virtual void SetRange(uint64_t /*total*/) {}
  // `done` of them are done.
  virtual void SetValue(uint64_t /*done*/) {}
  // A short text of what runs now.
  virtual void SetStatus(std::string_view /*text*/) {}

  // The work should end where it can, as if it had failed.
  bool IsCancelled() const { return cancel_ && cancel_->load(std::memory_order_relaxed); }
  // The flag itself (nullptr: never cancelled), for loops that test it at
  // every step or pass it on, such as the wait for a container's lock.
  const std::atomic<bool>* cancel() const { return cancel_; }

 private:
  const std::atomic<bool>* cancel_;
};

}  // namespace zp
