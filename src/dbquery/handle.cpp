#include "dbquery/handle.h"

namespace dbquery {

Watchdog::Watchdog(Deadline deadline, std::function<void()> onExpire) : deadline_(deadline) {
  thread_ = std::thread([this, fn = std::move(onExpire)] {
    std::unique_lock lock(mu_);
    if (cv_.wait_until(lock, deadline_, [this] { return stop_; })) return;
    lock.unlock();
    fn();
  });
}

void Watchdog::Stop() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

}  // namespace dbquery
