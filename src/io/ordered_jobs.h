// Many independent pieces of work (the PNG files of many finds) on a pool of
// threads, taken up in the order they were given. Each piece has a part that
// runs on a worker (rendering and encoding a picture) and a part that runs on
// the caller's thread after it (writing the file, counting, telling the
// user). The second parts run in the order the pieces were added, so files,
// messages and progress come out exactly as one thread would make them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zp {

// The number of threads a batch uses: `asked` when not 0, else one per core.
unsigned JobThreads(unsigned asked);

class OrderedJobs {
 public:
  // Runs on a worker; takes its inputs by value and leaves its result where
  // the piece's commit finds it.
  using Work = std::function<void()>;
  // Runs on the caller's thread; false stops the batch: nothing added after
  // this piece is committed.
  using Commit = std::function<bool()>;

  // How a pool of one thread runs its pieces.
  enum class One : uint8_t {
    kOnCaller,  // whole, inside Add, as a plain loop would (a command line)
    kOnWorker,  // on a worker, so the caller stays free (an event loop)
  };

  // `threads` as JobThreads takes it.
  explicit OrderedJobs(unsigned threads = 0, One one = One::kOnCaller);
  // Drops the pieces no worker has started and waits for the running ones;
  // nothing more is committed.
  ~OrderedJobs();
  OrderedJobs(const OrderedJobs&) = delete;
  OrderedJobs& operator=(const OrderedJobs&) = delete;

  unsigned threads() const { return threads_; }

  // Queues a piece (an empty `work` has nothing to run and is done at once).
  // First commits the finished pieces at the front, then, while the batch is
  // full, waits for the oldest piece and commits it. False when a commit has
  // stopped the batch, or after Cancel; the piece is then dropped.
  bool Add(Work work, Commit commit);

  // True when Add would not wait: fewer pieces are queued or running than
  // the batch holds (a few per thread, which bounds the memory of pictures
  // waiting for their turn).
  bool HasRoom() const;

  // Commits the finished pieces at the front without waiting. False when a
  // commit has stopped the batch.
  bool CommitReady();

  // Waits for every piece and commits them in order; more pieces may be
  // added afterwards. False when a commit has stopped the batch.
  bool Finish();

  // Stop: drops the pieces no worker has started; the running ones end
  // without being committed. Add and Finish return false from then on.
  void Cancel();

  // Called on a worker thread each time a piece's work is done, for an event
  // loop that then posts a call to CommitReady on its own thread.
  void OnWorkDone(std::function<void()> notify);

 private:
  struct Piece {
    Work work;
    Commit commit;
    bool done = false;  // guarded by mutex_
  };

  void WorkerLoop();
  // Commits the pieces at the front while they are done; with `wait`, waits
  // for the front piece first until `keep` or fewer are left.
  bool CommitFront(size_t keep, bool wait);

  unsigned threads_ = 1;
  bool onCaller_ = true;
  size_t limit_ = 1;
  bool stopped_ = false;  // a commit said stop, or Cancel

  // The pieces added and not yet committed, oldest first (caller's thread).
  std::deque<std::shared_ptr<Piece>> order_;

  mutable std::mutex mutex_;
  std::condition_variable workAdded_;
  std::condition_variable workDone_;
  std::deque<std::shared_ptr<Piece>> waiting_;  // not started by a worker
  bool closing_ = false;
  std::function<void()> notify_;
  std::vector<std::thread> workers_;
};

}  // namespace zp
