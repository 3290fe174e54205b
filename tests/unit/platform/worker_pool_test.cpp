// The worker pool: no thread before the first job, no more than the limit, every queued job run.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "platform/worker_pool.h"

namespace platform {
namespace {

// Linux lists every thread of the process as one entry in this folder.
size_t ProcessThreads() {
  size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Jobs that hold their worker until released.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  int inside = 0;
  // inside only grows, so WaitInside cannot miss an arrival. Both kinds of waiter share cv with
  // different conditions, hence notify_all.
  void Pass() {
    std::unique_lock lock(mu);
    ++inside;
    cv.notify_all();
    cv.wait(lock, [this] { return open; });
  }
  void WaitInside(int n) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return inside >= n; });
  }
  void Open() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
};

TEST(WorkerPool, StartsWorkersOnlyForWorkAndUpToTheLimit) {
  // Measured first because the process may already have threads of its own.
  size_t before = ProcessThreads();
  WorkerPool pool(2);
  EXPECT_EQ(pool.Workers(), 0u);
  EXPECT_EQ(ProcessThreads(), before);

  Gate gate;
  std::atomic<int> done{0};
  for (int i = 0; i < 5; ++i)
    pool.Enqueue([&] {
      gate.Pass();
      ++done;
    });
  // With both workers held in the gate, the other three jobs can only be queued.
  gate.WaitInside(2);
  EXPECT_EQ(pool.Workers(), 2u);
  {
    std::lock_guard lock(gate.mu);
    EXPECT_EQ(gate.inside, 2) << "a third job ran past the limit";
  }
  // Must come before Shutdown, which waits for jobs that would otherwise never leave the gate.
  gate.Open();
  pool.Shutdown();
  EXPECT_EQ(done, 5) << "Shutdown runs the jobs still queued";
  EXPECT_EQ(ProcessThreads(), before);
  pool.Enqueue([&] { ++done; });
  EXPECT_EQ(done, 5) << "no job starts after Shutdown";
}

}  // namespace
}  // namespace platform
