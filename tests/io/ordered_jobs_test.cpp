// The pool of export batches: the work of the pieces runs on the workers in
// any order, their commits run on the caller's thread in the order the pieces
// were added; a commit that fails, and Cancel, stop the batch there.
#include "io/ordered_jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace zp {
namespace {

struct Shape {
  unsigned threads;
  OrderedJobs::One one;
};

const Shape kShapes[] = {
    {1, OrderedJobs::One::kOnCaller},
    {1, OrderedJobs::One::kOnWorker},
    {2, OrderedJobs::One::kOnCaller},
    {4, OrderedJobs::One::kOnCaller},
};

TEST(OrderedJobs, CommitsInTheOrderAddedWhateverOrderTheWorkEnds) {
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(std::to_string(shape.threads) + " threads");
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<int> committed;
    std::atomic<int> running{0}, mostRunning{0};
    bool commitsOnCaller = true;
    {
      OrderedJobs jobs(shape.threads, shape.one);
      EXPECT_EQ(jobs.threads(), shape.threads);
      for (int i = 0; i < 40; ++i) {
        auto result = std::make_shared<int>(-1);
        // Early pieces take longest, so later ones finish first; every fifth
        // piece has no work at all.
        OrderedJobs::Work work;
        if (i % 5 != 0) {
          work = [result, i, &running, &mostRunning] {
            const int now = ++running;
            int seen = mostRunning;
            while (now > seen && !mostRunning.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50 * (40 - i)));
            *result = i;
            --running;
          };
        }
        ASSERT_TRUE(jobs.Add(std::move(work), [&, result, i] {
          commitsOnCaller = commitsOnCaller && std::this_thread::get_id() == caller;
          committed.push_back(i % 5 == 0 ? i : *result);
          return true;
        }));
        EXPECT_LE(committed.size(), size_t(i + 1));
      }
      EXPECT_TRUE(jobs.Finish());
    }
    std::vector<int> expected(40);
    for (int i = 0; i < 40; ++i) expected[size_t(i)] = i;
    EXPECT_EQ(committed, expected);
    EXPECT_TRUE(commitsOnCaller);
    EXPECT_LE(mostRunning.load(), int(shape.threads));
  }
}

TEST(OrderedJobs, AFailedCommitOrCancelStopsTheBatchThere) {
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(std::to_string(shape.threads) + " threads");
    // A commit that fails: nothing after it is committed, and Add and Finish
    // say so.
    std::vector<int> committed;
    std::atomic<int> worked{0};
    {
      OrderedJobs jobs(shape.threads, shape.one);
      bool going = true;
      int added = 0;
      for (int i = 0; going && i < 100; ++i, ++added) {
        going = jobs.Add([&worked] { ++worked; },
                         [&committed, i] {
                           committed.push_back(i);
                           return i != 7;
                         });
      }
      EXPECT_FALSE(jobs.Finish());
      EXPECT_FALSE(jobs.Add({}, [] { return true; }));
      EXPECT_LT(added, 100);  // the batch stopped taking pieces
    }
    EXPECT_EQ(committed, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_LT(worked.load(), 100);

    // Cancel: pieces not started never run, none is committed afterwards.
    std::atomic<int> started{0};
    std::vector<int> after;
    {
      OrderedJobs jobs(shape.threads, shape.one);
      std::atomic<bool> release{false};
      const bool onCaller = shape.threads == 1 && shape.one == OrderedJobs::One::kOnCaller;
      for (int i = 0; i < 3 && !onCaller; ++i) {
        ASSERT_TRUE(jobs.Add(
            [&] {
              ++started;
              while (!release) std::this_thread::yield();
            },
            [&after, i] {
              after.push_back(i);
              return true;
            }));
      }
      jobs.Cancel();
      release = true;
      EXPECT_FALSE(jobs.Add([&] { ++started; }, [] { return true; }));
      EXPECT_FALSE(jobs.Finish());
      EXPECT_FALSE(jobs.CommitReady());
    }
    EXPECT_TRUE(after.empty());
    EXPECT_LE(started.load(), int(shape.threads));
  }
}

TEST(OrderedJobs, AnEventLoopAddsWhileThereIsRoomAndCommitsWhenTold) {
  OrderedJobs jobs(2, OrderedJobs::One::kOnWorker);
  std::atomic<int> told{0};
  jobs.OnWorkDone([&told] { ++told; });
  std::atomic<bool> release{false};
  std::vector<int> committed;
  int added = 0;
  // Held pieces: the batch fills up and Add would have to wait.
  while (jobs.HasRoom() && added < 100) {
    const int i = added++;
    ASSERT_TRUE(jobs.Add(
        [&release] {
          while (!release) std::this_thread::yield();
        },
        [&committed, i] {
          committed.push_back(i);
          return true;
        }));
  }
  EXPECT_GE(added, 2);
  EXPECT_LT(added, 100);
  EXPECT_TRUE(jobs.CommitReady());  // nothing is done: nothing to commit, no wait
  EXPECT_TRUE(committed.empty());
  release = true;
  while (told.load() < added) std::this_thread::yield();
  EXPECT_TRUE(jobs.CommitReady());
  std::vector<int> expected(size_t(added), 0);
  for (int i = 0; i < added; ++i) expected[size_t(i)] = i;
  EXPECT_EQ(committed, expected);
  EXPECT_TRUE(jobs.HasRoom());
}

}  // namespace
}  // namespace zp
