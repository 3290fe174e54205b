#include "app/session_guard.h"

#include "platform/process.h"

namespace app {

bool SessionGuard::TryFocus(const std::string& key, const std::string&) {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(key);
  if (it == sessions_.end()) return false;
  if (it->second.PID > 0 && platform::ProcessAlive(it->second.PID) && focus_ && focus_(it->second.PID)) return true;
  sessions_.erase(it);
  return false;
}

void SessionGuard::Remember(const std::string& key, int pid, const std::string& title) {
  std::lock_guard lock(mu_);
  sessions_[key] = liveSession{pid, title};
}

}  // namespace app
