#include "app/heartbeat.h"

#include <chrono>
#include <thread>

#include "app/diag.h"
#include "platform/process.h"

namespace app {

void StartHeartbeat(std::function<HeartbeatState()> state, const std::atomic<bool>* stop) {
  std::thread([state = std::move(state), stop] {
    long long n = 0;
    auto next = std::chrono::steady_clock::now();
    while (!stop->load()) {
      next += std::chrono::seconds(30);
      while (!stop->load() && std::chrono::steady_clock::now() < next)
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
      if (stop->load()) break;
      HeartbeatState s = state();
      diag::Logf("heartbeat n={} tasks={} heapMiB={:.1f} hidden={} webviewBad={} trayHwnd={} pumpAgeMs={}", ++n,
                 std::max(1, platform::ThreadCount()), static_cast<double>(platform::HeapBytes()) / (1024.0 * 1024.0),
                 s.hidden, diag::WebviewBad().load(), s.trayRegistered, s.pumpAgeMs);
    }
  }).detach();
}

}  // namespace app
