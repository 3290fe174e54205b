#pragma once
// Probing many hosts at once through a small pool of workers.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "remote/probe.h"

namespace remote {

inline constexpr int kMaxWorkers = 24;

struct Job {
  int64_t ID = 0;
  std::string Host;
  int64_t Port = 0;
};

// Probes every job with min(jobs, 24) workers, each taking the next job in list order. onResult
// runs on the worker as each probe finishes (results carry the job's id); the answer lists the
// results in the order they finished.
[[nodiscard]] std::vector<Result> CheckAll(const std::vector<Job>& jobs, std::chrono::nanoseconds timeout,
                                           const std::function<void(const Result&)>& onResult);

}  // namespace remote
