/*
 * Runs queued jobs on threads that are added when waiting jobs outnumber idle workers, up to a
 * fixed limit. mu_ guards the queue, idle count and thread list, and is released while a job runs.
 */
#include "platform/worker_pool.h"

#include <utility>

namespace platform {

WorkerPool::WorkerPool(size_t maxWorkers) : max_(maxWorkers == 0 ? 1 : maxWorkers) {}

WorkerPool::~WorkerPool() { Shutdown(); }

void WorkerPool::Enqueue(std::function<void()> job) {
  std::lock_guard lock(mu_);
  if (shutdown_) return;
  jobs_.push_back(std::move(job));
  if (idle_ < jobs_.size() && threads_.size() < max_) threads_.emplace_back([this] { Work(); });
  cv_.notify_one();
}

void WorkerPool::Shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    shutdown_ = true;
    threads.swap(threads_);
  }
  cv_.notify_all();
  // Joined without the lock, which the workers need to finish.
  for (auto& t : threads) t.join();
}

size_t WorkerPool::Workers() {
  std::lock_guard lock(mu_);
  return threads_.size();
}

void WorkerPool::Work() {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_;
    cv_.wait(lock, [this] { return !jobs_.empty() || shutdown_; });
    --idle_;
    // Empty here means shutdown, so queued jobs run first.
    if (jobs_.empty()) return;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace platform
