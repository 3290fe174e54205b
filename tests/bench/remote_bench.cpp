// Whole-process figures of the remote module: CheckAllOnline over hosts that never answer (a
// loopback listener whose accept queue is full drops every further handshake), and Connect of an
// SSH record up to the start of the terminal program. Usage: remote_bench <path to pellmor> [hosts]
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

namespace {

using bench::Call;

// A port on 127.0.0.1 that never completes a handshake: backlog 0, filled by our own connects.
int FullQueuePort(std::vector<int>& keep) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 0) != 0) std::exit(2);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  keep.push_back(fd);
  for (int i = 0; i < 4; ++i) {
    int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    (void)::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
    keep.push_back(c);
  }
  ::usleep(100 * 1000);
  return ntohs(a.sin_port);
}

json Record(const std::string& name, const std::string& type, int port) {
  return json{{"name", name},       {"type", type},         {"host", "127.0.0.1"}, {"port", port},
              {"username", "root"}, {"password", "secret"}, {"groupName", "bench"}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <pellmor binary> [hosts]\n", argv[0]);
    return 2;
  }
  int hosts = argc > 2 ? std::atoi(argv[2]) : 240;
  fs::path dir = bench::FreshDir(argv[1]);

  std::vector<int> keep;
  int silent = FullQueuePort(keep);
  bench::Running app = bench::StartBinary(dir);
  httplib::Client c("127.0.0.1", app.port);
  c.set_read_timeout(600, 0);
  while (!Call(c, "IsDBReady").value("result", false)) {
  }
  for (int i = 0; i < hosts; ++i) Call(c, "SaveConnection", {Record("h" + std::to_string(i), "ssh", silent)});

  auto t0 = Clock::now();
  json all = Call(c, "CheckAllOnline");
  double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  double bound = std::ceil(hosts / 24.0) * 0.9;
  std::printf("CheckAllOnline of %d silent hosts: %zu results in %.3f s; bound %.1f s (%+.1f %%)\n", hosts,
              all["result"].size(), wall, bound, (wall / bound - 1) * 100);
  std::fflush(stdout);

  // Connect: session file written and the program started (/bin/true stands in for it).
  json settings = Call(c, "GetSettings")["result"];
  settings["xshellPath"] = "/bin/true";
  Call(c, "SaveSettings", {settings});
  int64_t id = Call(c, "SaveConnection", {Record("connect-bench", "ssh", 22)})["result"];
  std::vector<double> ms;
  for (int i = 0; i < 200; ++i) {
    auto s = Clock::now();
    json r = Call(c, "Connect", {id});
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - s).count());
    if (!r.value("ok", false)) {
      std::fprintf(stderr, "Connect failed: %s\n", r.dump().c_str());
      break;
    }
  }
  std::sort(ms.begin(), ms.end());
  std::vector<double> rt;
  for (int i = 0; i < 200; ++i) {
    auto s = Clock::now();
    Call(c, "GetVersion");
    rt.push_back(std::chrono::duration<double, std::milli>(Clock::now() - s).count());
  }
  std::sort(rt.begin(), rt.end());
  std::printf(
      "Connect (SSH, file written + program started) over the bridge: median %.3f ms, p90 %.3f ms; "
      "GetVersion round trip median %.3f ms\n",
      ms[ms.size() / 2], ms[ms.size() * 9 / 10], rt[rt.size() / 2]);

  bench::StopBinary(app);
  for (int fd : keep) ::close(fd);
  fs::remove_all(dir);
  return 0;
}
