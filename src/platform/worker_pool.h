#pragma once
// A pool of up to N worker threads that starts a worker only when a job finds none waiting: an
// idle process keeps no threads it has not needed yet. Workers, once started, wait for the next
// job until Shutdown.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class WorkerPool {
 public:
  explicit WorkerPool(size_t maxWorkers);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues the job and returns; with every worker busy and the limit reached the job waits for
  // the first free one. Ignored once Shutdown has begun.
  void Enqueue(std::function<void()> job);
  // Runs the jobs still queued, then ends and joins every worker.
  void Shutdown();
  // Workers started so far.
  [[nodiscard]] size_t Workers();

 private:
  void Work();

  const size_t max_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool shutdown_ = false;
};

}  // namespace platform
