// Whole-process figures of the binary: cold start to a ready store, the start on an existing
// store against its floor (sqlite3 reading the same store, alternated in one loop), idle memory
// and threads, and the bridge round trip. Usage: process_bench <path to pellmor> [runs]
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bridge.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using bench::kToken;
using bench::Running;

bool Call(httplib::Client& c, const std::string& method, std::string* body = nullptr) {
  auto res = c.Post("/api/call", {{"X-Pellmor-Token", kToken}}, R"({"method":")" + method + R"(","args":[]})",
                    "application/json");
  if (!res || res->status != 200) return false;
  if (body) *body = res->body;
  return true;
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

// From fork to the first IsDBReady answering true.
double StartToReadyMs(const fs::path& dir, Running* running) {
  auto t0 = Clock::now();
  *running = bench::StartBinary(dir);
  httplib::Client c("127.0.0.1", running->port);
  std::string body;
  while (!(Call(c, "IsDBReady", &body) && body.find("true") != std::string::npos)) {
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The floor: the sqlite3 shell counting the hosts of the same store, from fork to its exit.
double SqliteFloorMs(const fs::path& store) {
  auto t0 = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::execlp("sqlite3", "sqlite3", store.c_str(), "SELECT count(*) FROM connections", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "sqlite3 failed on %s\n", store.c_str());
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <pellmor binary> [runs]\n", argv[0]);
    return 2;
  }
  fs::path binary = fs::absolute(argv[1]);
  int runs = argc > 2 ? std::atoi(argv[2]) : 20;

  std::vector<double> startMs;
  for (int i = 0; i < runs; ++i) {
    fs::path dir = bench::FreshDir(binary);
    Running r;
    startMs.push_back(StartToReadyMs(dir, &r));
    bench::StopBinary(r);
    fs::remove_all(dir);
  }
  std::printf("cold start to IsDBReady=true: median %.1f ms, min %.1f ms, max %.1f ms (%d runs)\n",
              Percentile(startMs, 0.5), Percentile(startMs, 0.0), Percentile(startMs, 1.0), runs);

  // An existing store: the program and its floor alternate, so load on the machine hits both.
  fs::path dir = bench::FreshDir(binary);
  {
    Running first;
    (void)StartToReadyMs(dir, &first);
    bench::StopBinary(first);
  }
  std::vector<double> existingMs, floorMs;
  for (int i = 0; i < runs; ++i) {
    Running r;
    existingMs.push_back(StartToReadyMs(dir, &r));
    bench::StopBinary(r);
    floorMs.push_back(SqliteFloorMs(dir / "Pellmor.db"));
  }
  double existing = Percentile(existingMs, 0.5), floor = Percentile(floorMs, 0.5);
  std::printf(
      "existing store, start to IsDBReady=true: median %.1f ms (min %.1f, max %.1f); sqlite3 "
      "count(*) of the same store: median %.1f ms (min %.1f, max %.1f); ratio %.2f (%d runs each)\n",
      existing, Percentile(existingMs, 0.0), Percentile(existingMs, 1.0), floor, Percentile(floorMs, 0.0),
      Percentile(floorMs, 1.0), existing / floor, runs);

  Running r;
  (void)StartToReadyMs(dir, &r);
  ::usleep(3000 * 1000);
  std::printf("3 s after start: resident %.1f MB, %ld threads\n", bench::StatusKiB(r.pid, "VmRSS:") / 1024.0,
              bench::StatusKiB(r.pid, "Threads:"));

  // The bridge answers one request per connection (each passes its head limits): a call is a
  // connect, the request and the answer.
  httplib::Client c("127.0.0.1", r.port);
  c.set_tcp_nodelay(true);  // the client writes headers and body separately, as the server does

  std::vector<double> rtt;
  rtt.reserve(10000);
  for (int i = 0; i < 10000; ++i) {
    auto t0 = Clock::now();
    if (!Call(c, "GetVersion")) {
      std::fprintf(stderr, "call failed\n");
      break;
    }
    rtt.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  std::printf("GetVersion round trip, a connection per call: median %.1f us, p99 %.1f us (%zu calls)\n",
              Percentile(rtt, 0.5), Percentile(rtt, 0.99), rtt.size());
  std::printf("RSS after the round trips: %.1f MB\n", bench::StatusKiB(r.pid, "VmRSS:") / 1024.0);
  bench::StopBinary(r);
  fs::remove_all(dir);
  return 0;
}
