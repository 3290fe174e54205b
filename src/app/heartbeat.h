#pragma once
#include <atomic>
#include <functional>

namespace app {

struct HeartbeatState {
  bool hidden = false;
  bool trayRegistered = false;
  long long pumpAgeMs = -1;
};

// Logs one heartbeat line every 30 s until *stop is set.
void StartHeartbeat(std::function<HeartbeatState()> state, const std::atomic<bool>* stop);

}  // namespace app
