// Where the time of listing 10,000 remote hosts goes inside the process: the store read with
// every password opened (what backups and probes use), the page's list that opens none, and the
// JSON text the bridge sends.
// The whole-process figure against the sqlite3 shell is scripts/bench_list_connections.sh.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "shell/registry.h"
#include "store/connections.h"
#include "store/crypto.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRows = 10000;

struct Fixture {
  fs::path dir;
  std::unique_ptr<store::DB> db;

  Fixture() {
    const char* base = std::getenv("PELLMOR_TEST_TMP");
    std::random_device rd;
    dir = ((base && *base) ? fs::path(base) : fs::temp_directory_path()) / ("bench-conn-" + std::to_string(rd()));
    fs::create_directories(dir);
    auto opened = store::DB::Open((dir / "Pellmor.db").string());
    if (!opened) std::abort();
    db = std::move(*opened);
    if (!store::HeldDataKey() && !store::InitDataKey("")) std::abort();
    auto c = db->Acquire();
    (void)c->Exec("BEGIN");
    for (int i = 0; i < kRows; ++i) {
      store::Connection r;
      r.Name = "host-" + std::to_string(i);
      r.Type = i % 5 == 0 ? "rdp" : "ssh";
      r.Host = "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250);
      r.Username = "admin";
      r.Password = "pass-" + std::to_string(i);
      r.GroupName = "group-" + std::to_string(i % 12);
      r.Remark = "rack " + std::to_string(i);
      r.Commands = "uptime";
      r.ExpireAt = "2030-01-01";
      if (!store::SaveConnection(*db, r)) std::abort();
    }
    (void)c->Exec("COMMIT");
  }
  ~Fixture() {
    db.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_ListConnections(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto list = store::ListConnections(*f.db);
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_ListConnections)->Unit(benchmark::kMillisecond);

// The page's list: the same rows, no password opened.
void BM_ListConnectionEntries(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto list = store::ListConnectionEntries(*f.db);
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_ListConnectionEntries)->Unit(benchmark::kMillisecond);

// The entries written as the bridge's JSON text.
void BM_EntriesAsText(benchmark::State& state) {
  auto& f = fixture();
  auto list = store::ListConnectionEntries(*f.db);
  for (auto _ : state) {
    auto text = shell::detail::Serialise(*list);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_EntriesAsText)->Unit(benchmark::kMillisecond);

void BM_OpenOneSecret(benchmark::State& state) {
  auto& f = fixture();
  auto sealed = store::EncryptSecret("pass-1");
  (void)f;
  for (auto _ : state) {
    auto plain = store::DecryptSecret(*sealed);
    benchmark::DoNotOptimize(plain);
  }
}
BENCHMARK(BM_OpenOneSecret);

}  // namespace

BENCHMARK_MAIN();
