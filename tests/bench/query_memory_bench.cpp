// Memory of the whole process while a query's result is far larger than the grid: a 1 GB result
// (1,000,000 rows of 1 kB) on PostgreSQL and MariaDB, run over the bridge. The figure is the peak
// resident size during the query above the resident size just before it; the grid shows 500 rows.
// Usage (with scripts/services.sh's env sourced): query_memory_bench <pellmor binary>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bridge.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

json Profile(const std::string& engine, int port) {
  return json{{"id", 0},
              {"name", engine},
              {"engine", engine},
              {"host", "127.0.0.1"},
              {"port", port},
              {"username", Env("PELLMOR_TEST_DB_USER")},
              {"password", Env("PELLMOR_TEST_DB_PASSWORD")},
              {"dbName", Env("PELLMOR_TEST_DB_NAME")},
              {"serverVersion", ""},
              {"groupName", ""},
              {"remark", ""},
              {"updatedAt", ""}};
}

void Measure(httplib::Client& c, pid_t pid, const char* engine, const char* portVar, const std::string& sql) {
  const int port = std::atoi(Env(portVar).c_str());
  if (port <= 0) {
    std::printf("%s: %s is not set, skipped\n", engine, portVar);
    return;
  }
  json id = bench::Call(c, "SaveDatabase", {Profile(engine, port)})["result"];
  std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";  // resets VmHWM
  const long before = bench::StatusKiB(pid, "VmRSS:");
  json r = bench::Call(c, "QueryDatabase", {id, sql});
  const long peak = bench::StatusKiB(pid, "VmHWM:");
  std::printf("%s, 1 GB result: %s; resident before %.1f MB, peak %.1f MB above it (aim: at most 50 MB)\n", engine,
              r["result"].value("message", r.dump()).c_str(), before / 1024.0, (peak - before) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <pellmor binary>\n", argv[0]);
    return 2;
  }
  fs::path dir = bench::FreshDir(argv[1]);
  bench::Running app = bench::StartBinary(dir);
  httplib::Client c("127.0.0.1", app.port);
  c.set_read_timeout(600, 0);
  while (!bench::Call(c, "IsDBReady").value("result", false)) ::usleep(10000);

  Measure(c, app.pid, "postgres", "PELLMOR_TEST_POSTGRES_PORT",
          "SELECT g, repeat('x', 1000) FROM generate_series(1, 1000000) g");
  Measure(c, app.pid, "mariadb", "PELLMOR_TEST_MARIADB_PORT", "SELECT seq, REPEAT('x', 1000) FROM seq_1_to_1000000");
  bench::StopBinary(app);
  fs::remove_all(dir);
  return 0;
}
