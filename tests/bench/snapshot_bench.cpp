// Rewriting the launcher snapshot after a change, with 1,000 items that each carry a 20 KB icon:
// the store read, the snapshot built and encoded, and the file written (changed) or left alone
// (unchanged, the bytes compared with the file's).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "app/app_snapshot.h"
#include "launcher/snapshot.h"
#include "store/launcher.h"

namespace {

namespace fs = std::filesystem;

constexpr int kItems = 1000;
constexpr size_t kIconBytes = 20 * 1024;

struct Fixture {
  fs::path dir;
  std::unique_ptr<store::DB> db;
  std::unique_ptr<launcher::SnapshotFile> file;

  Fixture() {
    // A non-empty PELLMOR_TEST_TMP wins over the system's temporary folder, and the random suffix
    // keeps runs apart.
    const char* base = std::getenv("PELLMOR_TEST_TMP");
    std::random_device rd;
    dir = ((base && *base) ? fs::path(base) : fs::temp_directory_path()) / ("bench-snap-" + std::to_string(rd()));
    fs::create_directories(dir);
    auto opened = store::DB::Open((dir / "Pellmor.db").string());
    if (!opened) std::abort();
    db = std::move(*opened);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    auto c = db->Acquire();
    (void)c->Exec("BEGIN");
    for (int i = 0; i < kItems; ++i) {
      store::LauncherItem item;
      item.Title = "工具 " + std::to_string(i);
      item.Path = "/opt/tools/tool-" + std::to_string(i) + "/run.sh";
      item.Args = "--profile default";
      // The prefix is 22 characters, so item 0 starts at index 22 * 7 % 64 = 26, an 'a', and item
      // 1 at 27, a 'b'. Neighbouring items thus get different icons, and the step of 7 passes
      // through all 64 characters.
      std::string icon = "data:image/png;base64,";
      while (icon.size() < kIconBytes) icon += alphabet[(icon.size() * 7 + i) % alphabet.size()];
      item.IconCache = icon;
      if (!store::SaveLauncherItem(*db, item)) std::abort();
    }
    (void)c->Exec("COMMIT");
    file = std::make_unique<launcher::SnapshotFile>((dir / "launcher-bench.json").string(), "");
  }
  // The snapshot file and the store are let go before their directory is removed; the error code
  // keeps a failed removal from throwing out of the destructor.
  ~Fixture() {
    file.reset();
    db.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // What writeLauncherSnapshotEx does in one pass.
  void Rewrite() {
    auto groups = store::ListLauncherGroups(*db);
    auto items = store::ListLauncherItems(*db, 0);
    // A short list would make the figure look better than it is, so a wrong count ends the run.
    if (!groups || !items || items->size() != kItems) std::abort();
    if (!file->Write(app::BuildLauncherSnapshot(*groups, std::move(*items), store::GetLauncherPrefs(*db))))
      std::abort();
  }
};

// Built on the first call and shared by the benchmarks, which each call it ahead of their timed
// loop, so filling the store is not measured.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_SnapshotRewriteChanged(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    // The revision is bumped with the clock paused, so only the rewrite that follows is timed.
    store::BumpLauncherSyncRev(*f.db);
    state.ResumeTiming();
    f.Rewrite();
  }
}
BENCHMARK(BM_SnapshotRewriteChanged)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SnapshotRewriteUnchanged(benchmark::State& state) {
  auto& f = fixture();
  // This untimed pass brings the file up to date with the store; without it the first timed pass
  // could include a write.
  f.Rewrite();
  for (auto _ : state) f.Rewrite();
}
BENCHMARK(BM_SnapshotRewriteUnchanged)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The encoding alone, to tell it from the store read and the disk.
void BM_SnapshotEncode(benchmark::State& state) {
  auto& f = fixture();
  auto groups = store::ListLauncherGroups(*f.db);
  auto items = store::ListLauncherItems(*f.db, 0);
  auto snap = app::BuildLauncherSnapshot(*groups, std::move(*items), store::GetLauncherPrefs(*f.db));
  // DoNotOptimize keeps the compiler from dropping an encoding whose result nobody uses.
  for (auto _ : state) benchmark::DoNotOptimize(launcher::EncodeSnapshot(snap));
}
BENCHMARK(BM_SnapshotEncode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
