/*
 * Runs each piece's work on a worker thread and its commit on the caller's thread, in the order
 * the pieces were added. Two queues hold the pieces. order_ is touched only by the caller and
 * holds every uncommitted piece, oldest first. waiting_ is guarded by mutex_ and holds the pieces
 * no worker has taken yet. A piece's done flag, set under mutex_, links the two queues. Add,
 * CommitReady and Finish all commit through CommitFront, and a commit that returns false cancels
 * the rest.
 */
#include "io/ordered_jobs.h"

#include <algorithm>

namespace zp {

namespace {

// Pieces a batch holds per thread: enough that a worker finds the next piece
// ready while the caller commits, few enough that the pictures waiting for
// their turn stay a few megabytes.
constexpr size_t kPiecesPerThread = 3;

}  // namespace

unsigned JobThreads(unsigned asked) {
  if (asked != 0) return asked;
  return std::max(1u, std::thread::hardware_concurrency());
}

OrderedJobs::OrderedJobs(unsigned threads, One one)
    : threads_(JobThreads(threads)), onCaller_(one == One::kOnCaller && threads_ == 1) {
  // With 4 threads a batch holds 12 pieces; running on the caller holds only the piece in hand.
  limit_ = onCaller_ ? 1 : kPiecesPerThread * threads_;
  if (onCaller_) return;
  workers_.reserve(threads_);
  for (unsigned i = 0; i < threads_; ++i) workers_.emplace_back([this] { WorkerLoop(); });
}

OrderedJobs::~OrderedJobs() {
  Cancel();
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  workAdded_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void OrderedJobs::WorkerLoop() {
  for (;;) {
    std::shared_ptr<Piece> piece;
    {
      std::unique_lock lock(mutex_);
      workAdded_.wait(lock, [this] { return closing_ || !waiting_.empty(); });
      // Waking with nothing queued happens only when closing_ is set; the destructor's Cancel has
      // already emptied waiting_, so no dropped piece runs.
      if (waiting_.empty()) return;
      piece = std::move(waiting_.front());
      waiting_.pop_front();
    }
    piece->work();
    std::function<void()> notify;
    {
      std::lock_guard lock(mutex_);
      piece->done = true;
      // The notifier is copied under the lock and called outside it, so OnWorkDone may replace it
      // meanwhile and the callback runs without mutex_ held.
      notify = notify_;
    }
    workDone_.notify_all();
    if (notify) notify();
  }
}

bool OrderedJobs::Add(Work work, Commit commit) {
  if (stopped_) return false;
  if (onCaller_) {
    if (work) work();
    if (commit && !commit()) stopped_ = true;
    return !stopped_;
  }
  // Leaves at most limit_ - 1 pieces uncommitted, so the new piece brings the batch to limit_;
  // with a limit of 12 it waits while 12 are pending.
  if (!CommitFront(limit_ - 1, true)) return false;
  auto piece = std::make_shared<Piece>(Piece{std::move(work), std::move(commit)});
  order_.push_back(piece);
  {
    std::lock_guard lock(mutex_);
    if (!piece->work) {
      piece->done = true;
      return true;
    }
    waiting_.push_back(std::move(piece));
  }
  workAdded_.notify_one();
  return true;
}

bool OrderedJobs::HasRoom() const {
  return order_.size() < limit_;
}

bool OrderedJobs::CommitReady() {
  return CommitFront(order_.size(), false);
}

bool OrderedJobs::Finish() {
  return CommitFront(0, true);
}

bool OrderedJobs::CommitFront(size_t keep, bool wait) {
  for (;;) {
    if (stopped_) return false;
    if (order_.empty()) return true;
    // Held as a copy so the piece outlives its pop from order_ while its commit runs.
    const std::shared_ptr<Piece> front = order_.front();
    {
      std::unique_lock lock(mutex_);
      if (!front->done) {
        if (!wait || order_.size() <= keep) return true;
        workDone_.wait(lock, [&front] { return front->done; });
      }
    }
    order_.pop_front();
    if (front->commit && !front->commit()) {
      Cancel();
      return false;
    }
  }
}

void OrderedJobs::Cancel() {
  stopped_ = true;
  order_.clear();
  std::lock_guard lock(mutex_);
  waiting_.clear();
}

void OrderedJobs::OnWorkDone(std::function<void()> notify) {
  std::lock_guard lock(mutex_);
  notify_ = std::move(notify);
}

}  // namespace zp
