// How long a launcher change takes to reach the launcher process: a main process and a launcher
// process of the binary run headless side by side; each SaveLauncherItem in the main process is
// timed from the call to the "launcher:changed" event on the launcher's event stream.
// Usage: launcher_sync_bench <path to pellmor> [saves]
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "binary.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Counts the "launcher:changed" events of one event stream.
class ChangedEvents {
 public:
  explicit ChangedEvents(int port) : client_("127.0.0.1", port) {
    client_.set_read_timeout(120, 0);
    reader_ = std::thread([this] {
      client_.Get(std::string("/api/events?token=") + bench::kToken, [this](const char* data, size_t n) {
        std::lock_guard lock(mu_);
        text_.append(data, n);
        for (size_t at; (at = text_.find("event: launcher:changed\n", scanned_)) != std::string::npos;) {
          ++count_;
          scanned_ = at + 1;
        }
        connected_ = connected_ || text_.find(": connected") != std::string::npos;
        cv_.notify_all();
        return !stop_;
      });
    });
  }
  ~ChangedEvents() {
    stop_ = true;
    client_.stop();
    reader_.join();
  }
  bool WaitConnected() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return connected_; });
  }
  int Count() {
    std::lock_guard lock(mu_);
    return count_;
  }
  bool WaitBeyond(int count) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(5), [&] { return count_ > count; });
  }

 private:
  httplib::Client client_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  std::string text_;
  size_t scanned_ = 0;
  int count_ = 0;
  bool connected_ = false;
};

bool Call(int port, const std::string& body) {
  httplib::Client c("127.0.0.1", port);
  auto res = c.Post("/api/call", {{"X-Pellmor-Token", bench::kToken}}, body, "application/json");
  return res && res->status == 200 && res->body.find("\"ok\":true") != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <path to pellmor> [saves]\n", argv[0]);
    return 2;
  }
  const int saves = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
  fs::path dir = bench::FreshDir(argv[1]);

  bench::Running main = bench::StartBinary(dir);
  bench::Running light = bench::StartBinary(dir, {"--launcher"});
  int status = 1;
  if (main.port && light.port) {
    // Both stores are open once a data call answers.
    for (int i = 0; i < 250 && !Call(main.port, R"({"method":"GetLauncherSyncRev","args":[]})"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    for (int i = 0; i < 250 && !Call(light.port, R"({"method":"GetLauncherSyncRev","args":[]})"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    ChangedEvents events(light.port);
    std::vector<double> ms;
    if (events.WaitConnected()) {
      for (int i = 0; i < saves; ++i) {
        int before = events.Count();
        std::string body = R"({"method":"SaveLauncherItem","args":[{"id":0,"title":"item )" + std::to_string(i) +
                           R"(","path":"/bin/true"}]})";
        auto start = Clock::now();
        if (!Call(main.port, body) || !events.WaitBeyond(before)) break;
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      }
    }
    if (static_cast<int>(ms.size()) == saves) {
      std::sort(ms.begin(), ms.end());
      std::printf("launcher:changed latency over %d saves: median %.2f ms, 90th percentile %.2f ms, max %.2f ms\n",
                  saves, ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back());
      status = 0;
    } else {
      std::fprintf(stderr, "only %zu of %d saves reached the launcher\n", ms.size(), saves);
    }
  }
  bench::StopBinary(light);
  bench::StopBinary(main);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return status;
}
