#include "dbquery/handle.h"

#include <algorithm>

namespace dbquery {

namespace {
thread_local CancelScope* currentScope = nullptr;
}  // namespace

CancelScope::CancelScope() : outer_(currentScope) { currentScope = this; }

CancelScope::~CancelScope() { currentScope = outer_; }

void CancelScope::Cancel() {
  std::lock_guard lock(mu_);
  cancelled_ = true;
  for (Watchdog* dog : dogs_) dog->fireNow();
}

bool CancelScope::Cancelled() const {
  std::lock_guard lock(mu_);
  return cancelled_;
}

void CancelScope::attach(Watchdog* dog) {
  std::lock_guard lock(mu_);
  if (cancelled_)
    dog->fireNow();
  else
    dogs_.push_back(dog);
}

void CancelScope::detach(Watchdog* dog) {
  std::lock_guard lock(mu_);
  dogs_.erase(std::remove(dogs_.begin(), dogs_.end(), dog), dogs_.end());
}

Watchdog::Watchdog(Deadline deadline, std::function<void()> onExpire) : deadline_(deadline), scope_(currentScope) {
  thread_ = std::thread([this, fn = std::move(onExpire)] {
    std::unique_lock lock(mu_);
    cv_.wait_until(lock, deadline_, [this] { return stop_ || early_; });
    if (stop_) return;
    lock.unlock();
    fn();
  });
  if (scope_) scope_->attach(this);
}

void Watchdog::fireNow() {
  {
    std::lock_guard lock(mu_);
    early_ = true;
  }
  cv_.notify_all();
}

void Watchdog::Stop() {
  // Leaves the scope first: a cancel that comes later must not reach a watchdog being destroyed.
  if (scope_) scope_->detach(this);
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

}  // namespace dbquery
