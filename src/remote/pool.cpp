#include "remote/pool.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

namespace remote {

std::vector<Result> CheckAll(const std::vector<Job>& jobs, std::chrono::nanoseconds timeout,
                             const std::function<void(const Result&)>& onResult) {
  std::vector<Result> results;
  if (jobs.empty()) return results;
  results.reserve(jobs.size());
  std::mutex mu;
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t i = next++; i < jobs.size(); i = next++) {
      Result r = CheckTCP(jobs[i].Host, jobs[i].Port, timeout);
      r.ID = jobs[i].ID;
      if (onResult) onResult(r);
      std::lock_guard lock(mu);
      results.push_back(std::move(r));
    }
  };
  size_t n = std::min(jobs.size(), static_cast<size_t>(kMaxWorkers));
  std::vector<std::thread> workers;
  workers.reserve(n);
  // When the system refuses more threads, the ones started (or this thread) finish the queue.
  try {
    for (size_t i = 0; i < n; ++i) workers.emplace_back(worker);
  } catch (const std::system_error&) {
    if (workers.empty()) worker();
  }
  for (auto& t : workers) t.join();
  return results;
}

}  // namespace remote
