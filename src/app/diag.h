#pragma once
// The diagnostic log: lines go through a bounded queue to one writer thread and are dropped
// when the queue is full, so logging never blocks the caller.
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace app::diag {

inline constexpr size_t kQueueCapacity = 256;

// Opens the log once per process (the first log call does it too).
void Open();
// Opens the log at a given path instead of the cache folder (tests).
void OpenAt(const std::string& path);
void Log(std::string_view message);
template <class... Args>
void Logf(fmt::format_string<Args...> f, Args&&... args) {
  Log(fmt::format(f, std::forward<Args>(args)...));
}
// Lines dropped so far because the queue was full.
[[nodiscard]] size_t Dropped();
// Waits until the writer has written every queued line (tests, shutdown).
void Flush();

[[nodiscard]] std::string Path();
// Opens the log, removes the pointer file of earlier versions beside the executable, logs the boot line.
void Boot(bool launcherMode);

// Set when a call into the web view timed out; read and cleared by the show sequence.
std::atomic<bool>& WebviewBad();

// Runs fn in its own thread and waits up to limit. A time-out is logged, marks the web view as
// suspect and returns false; the thread is left to finish on its own.
bool LimitedCall(const std::string& name, std::chrono::milliseconds limit, std::function<void()> fn);

}  // namespace app::diag
