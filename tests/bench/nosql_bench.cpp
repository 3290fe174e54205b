// Whole-process figures of the Redis and MongoDB previews: BrowseDatabaseObject of a 100-element
// Redis list over the bridge, against redis-cli reading the same range as a process of its own in
// the same loop; and BrowseDatabaseObject of 50 documents from the MongoDB stand-in server of
// tests/fixtures. Usage: nosql_bench <pellmor binary> <redis port> [rounds]
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge.h"
#include "fixtures/mongo_wire.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

namespace {

using bench::Call;

// The id is sent as 0, and SaveDatabase answers with the id that the later calls pass. Both
// servers are reached on loopback without credentials.
json Profile(const std::string& name, const std::string& engine, int port, const std::string& db) {
  return json{{"id", 0},        {"name", name},   {"engine", engine}, {"host", "127.0.0.1"}, {"port", port},
              {"username", ""}, {"password", ""}, {"dbName", db},     {"serverVersion", ""}, {"groupName", ""},
              {"remark", ""},   {"updatedAt", ""}};
}

double Millis(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Takes its own copy, so sorting leaves the caller's samples in order. With an even count it
// returns the upper of the two middle values: 200 samples give index 100, the 101st smallest. The
// vector must hold at least one sample.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// redis-cli as a process of its own, its output thrown away.
void RedisCli(int port, const std::string& db) {
  pid_t pid = ::fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    const std::string p = std::to_string(port);
    ::execlp("redis-cli", "redis-cli", "-h", "127.0.0.1", "-p", p.c_str(), "-n", db.c_str(), "LRANGE", "bench", "0",
             "99", static_cast<char*>(nullptr));
    // Reached only when execlp fails. _exit ends the child without running the exit handlers or
    // flushing the stdio buffers it inherited from the parent.
    _exit(127);
  }
  ::waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <pellmor binary> <redis port> [rounds]\n", argv[0]);
    return 2;
  }
  const int redisPort = std::atoi(argv[2]);
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 200;
  fs::path dir = bench::FreshDir(argv[1]);

  bench::Running app = bench::StartBinary(dir);
  httplib::Client c("127.0.0.1", app.port);
  c.set_read_timeout(60, 0);
  // Polls until the store is ready; an answer without a result field counts as not ready.
  while (!Call(c, "IsDBReady").value("result", false)) {
  }

  // Shared by the saved profile and the -n option of redis-cli, so both sides read the same list.
  const std::string db = "13";
  int64_t redis = Call(c, "SaveDatabase", {Profile("redis", "redis", redisPort, db)})["result"];
  std::string push = "rpush bench";
  for (int i = 0; i < 100; ++i) push += " element-" + std::to_string(i);
  // A list left by an interrupted run would grow to 200 elements with the next push and fail the
  // row check below.
  Call(c, "QueryDatabase", {redis, "del bench"});
  Call(c, "QueryDatabase", {redis, push});
  json check = Call(c, "BrowseDatabaseObject", {redis, "key", "bench", 0});
  if (check["result"]["rows"].size() != 100) {
    std::fprintf(stderr, "Redis preview failed: %s\n", check.dump().c_str());
    return 1;
  }
  std::vector<double> bridge, cli;
  for (int i = 0; i < rounds; ++i) {
    auto s = Clock::now();
    Call(c, "BrowseDatabaseObject", {redis, "key", "bench", 0});
    bridge.push_back(Millis(s));
    // RedisCli waits for its child, so this sample covers fork, exec, the read and the exit.
    s = Clock::now();
    RedisCli(redisPort, db);
    cli.push_back(Millis(s));
  }
  Call(c, "QueryDatabase", {redis, "del bench"});
  // A ratio below 1 means the bridge was faster: 2 ms against 4 ms prints 0.50x.
  std::printf(
      "Redis preview of a 100-element list over the bridge: median %.3f ms; redis-cli LRANGE as a process: median "
      "%.3f ms; ratio %.2fx (%d rounds)\n",
      Median(bridge), Median(cli), Median(bridge) / Median(cli), rounds);

  fixture::MongoWire server;
  std::vector<std::string> docs;
  // For i = 7 this gives {"_id": 7, "name": "user7", "tags": ["a", "b"], "score": 1.5}.
  for (int i = 0; i < 50; ++i)
    docs.push_back(R"({"_id": )" + std::to_string(i) + R"(, "name": "user)" + std::to_string(i) +
                   R"(", "tags": ["a", "b"], "score": 1.5})");
  server.Add("shop", "users", docs);
  int64_t mongo = Call(c, "SaveDatabase", {Profile("mongo", "mongodb", server.Port(), "shop")})["result"];
  std::vector<double> mongoMs;
  for (int i = 0; i < rounds; ++i) {
    auto s = Clock::now();
    json r = Call(c, "BrowseDatabaseObject", {mongo, "collection", "users", 50});
    // The sample is taken before the row count is checked, so the check adds nothing to it.
    mongoMs.push_back(Millis(s));
    if (r["result"]["rows"].size() != 50) {
      std::fprintf(stderr, "MongoDB preview failed: %s\n", r.dump().c_str());
      return 1;
    }
  }
  std::printf("MongoDB preview of 50 documents (stand-in server) over the bridge: median %.3f ms (%d rounds)\n",
              Median(mongoMs), rounds);
  // The program has to stop before its directory is deleted.
  bench::StopBinary(app);
  fs::remove_all(dir);
  return 0;
}
