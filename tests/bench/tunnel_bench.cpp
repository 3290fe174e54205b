// A query through a saved SSH host's forward against the same query straight to the server:
// `SELECT * FROM wide` (500 rows × 10 columns) on MariaDB and PostgreSQL, each call opening its
// own database connection as the program's calls do, the forward opened once and reused. The
// figure is the median of 51 calls each way, taken in turns.
// Usage (with scripts/services.sh's env sourced): tunnel_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "dbquery/run.h"
#include "platform/process.h"
#include "remote/tunnel.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// ssh reads the user's configuration from the account's home folder: the ssh found first on PATH
// is the system's client with a configuration that takes the test run's key.
fs::path UseRunKey() {
  std::random_device rd;
  fs::path dir = fs::temp_directory_path() / ("tunnel-bench-" + std::to_string(rd()));
  fs::create_directories(dir / "bin");
  std::ofstream(dir / "ssh_config") << "Host *\n  IdentityFile " << Env("PELLMOR_TEST_SSH_KEY")
                                    << "\n  IdentitiesOnly yes\n  UserKnownHostsFile "
                                    << Env("PELLMOR_TEST_SSH_KNOWN_HOSTS") << "\n";
  std::ofstream(dir / "bin" / "ssh") << "#!/bin/sh\nexec " << platform::FindOnPath("ssh") << " -F "
                                     << (dir / "ssh_config") << " \"$@\"\n";
  fs::permissions(dir / "bin" / "ssh", fs::perms::owner_all);
  setenv("PATH", ((dir / "bin").string() + ":" + Env("PATH")).c_str(), 1);
  return dir;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Measure(remote::Tunnels& tunnels, const char* engine, const char* portVar) {
  const int64_t port = std::atoll(Env(portVar).c_str());
  if (port <= 0) {
    std::printf("%s: %s is not set, skipped\n", engine, portVar);
    return;
  }
  dbquery::ConnParams direct{engine,
                             "127.0.0.1",
                             port,
                             Env("PELLMOR_TEST_DB_USER"),
                             Env("PELLMOR_TEST_DB_PASSWORD"),
                             Env("PELLMOR_TEST_DB_NAME"),
                             "",
                             false,
                             false};
  const bool pg = std::string(engine) == "postgres";
  const std::string n = pg ? "n" : "seq", text = pg ? "md5(n::text)" : "md5(seq)";
  std::string create = "DROP TABLE IF EXISTS wide; CREATE TABLE wide AS SELECT " + n + " AS id";
  for (int c = 1; c <= 8; ++c) create += ", " + text + " AS c" + std::to_string(c);
  create += ", " + n + " * 1.5 AS d FROM " + (pg ? "generate_series(1, 500) AS s(n)" : "seq_1_to_500");
  if (auto r = dbquery::Run(create, direct); !r.OK) {
    std::printf("%s: setup failed: %s\n", engine, r.Message.c_str());
    return;
  }
  remote::TunnelRoute route{
      "bench",     {"ssh", "127.0.0.1", std::atoll(Env("PELLMOR_TEST_SSH_PORT").c_str()), Env("PELLMOR_TEST_SSH_USER")},
      "",          "",
      "127.0.0.1", port};
  std::vector<double> straight, through;
  for (int i = 0; i < 51; ++i) {
    auto t0 = Clock::now();
    auto a = dbquery::Run("SELECT * FROM wide ORDER BY id", direct);
    auto t1 = Clock::now();
    auto lease = tunnels.Acquire(route);
    if (!lease) {
      std::printf("%s: forward failed: %s\n", engine, lease.error().message.c_str());
      return;
    }
    dbquery::ConnParams viaTunnel = direct;
    viaTunnel.Port = lease->Port();
    auto b = dbquery::Run("SELECT * FROM wide ORDER BY id", viaTunnel);
    auto t3 = Clock::now();
    if (!a.OK || !b.OK) {
      std::printf("%s: query failed: %s %s\n", engine, a.Message.c_str(), b.Message.c_str());
      return;
    }
    // The first call through the tunnel opens the forward; the figure is about the reused one.
    if (i == 0) continue;
    straight.push_back(Ms(t1 - t0));
    through.push_back(Ms(t3 - t1));
  }
  const double s = Median(straight), t = Median(through);
  std::printf("%s, 500 x 10: direct %.1f ms, through the reused forward %.1f ms, ratio %.2f (aim: at most 1.2)\n",
              engine, s, t, t / s);
  (void)dbquery::Run("DROP TABLE wide", direct);
}

}  // namespace

int main() {
  if (Env("PELLMOR_TEST_SSH_PORT").empty()) {
    std::fprintf(stderr, "source the env of scripts/services.sh first\n");
    return 2;
  }
  const fs::path dir = UseRunKey();
  {
    remote::Tunnels tunnels({{}, std::chrono::seconds(60)});
    Measure(tunnels, "mariadb", "PELLMOR_TEST_MARIADB_PORT");
    Measure(tunnels, "postgres", "PELLMOR_TEST_POSTGRES_PORT");
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
