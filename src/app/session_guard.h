#pragma once
// Remote-desktop clients this process started, so a second connect to the same record brings the
// open client to the front instead of starting another one. Memory only.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace app {

class SessionGuard {
 public:
  // focus brings a window of the process to the front and says whether it found one.
  explicit SessionGuard(std::function<bool(int)> focus) : focus_(std::move(focus)) {}

  // True when the remembered client still runs and one of its windows came to the front;
  // otherwise the entry is dropped. The title plays no part.
  bool TryFocus(const std::string& key, const std::string& title);
  // Replaces the entry of the key.
  void Remember(const std::string& key, int pid, const std::string& title);

 private:
  struct liveSession {
    int PID = 0;
    std::string Title;
  };
  std::function<bool(int)> focus_;
  std::mutex mu_;
  std::map<std::string, liveSession> sessions_;
};

}  // namespace app
