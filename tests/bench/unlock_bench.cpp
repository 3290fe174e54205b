// One program-password unlock on a real store (bcrypt check, PBKDF2 with 210000 rounds, unwrap,
// secret migration) against the openssl command line deriving the same PBKDF2 key, run
// alternately in one loop so both see the same machine load. Medians go into the counters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "store/app_password.h"
#include "store/crypto.h"
#include "store/data_key.h"
#include "store/db.h"
#include "store/settings.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kOpensslKdf[] =
    "openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:x -kdfopt salt:y -kdfopt iter:210000 PBKDF2 "
    ">/dev/null 2>&1";
// The command's own start-up, to tell it apart from the derivation.
constexpr char kOpensslStart[] = "openssl version >/dev/null 2>&1";

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

template <class F>
double Timed(F&& f) {
  auto t0 = Clock::now();
  f();
  return Millis(Clock::now() - t0);
}

void BM_UnlockVsOpensslPbkdf2(benchmark::State& state) {
  std::random_device rd;
  const char* scratch = std::getenv("PELLMOR_TEST_TMP");
  fs::path dir = (scratch && *scratch ? fs::path(scratch) : fs::temp_directory_path()) /
                 ("pellmor-unlock-bench-" + std::to_string(rd()));
  fs::create_directories(dir);
  {
    auto db = store::DB::Open((dir / "Pellmor.db").string());
    if (!db) {
      state.SkipWithError(db.error().message.c_str());
      return;
    }
    store::Settings s = store::GetSettings(**db).value_or(store::Settings{});
    s.AppPassword = "bench password";
    if (!store::SaveSettings(**db, s)) {
      state.SkipWithError("setting the password failed");
      return;
    }
    const std::string hash = store::GetSetting(**db, "appPasswordHash", "");
    const std::string wrap = store::GetSetting(**db, "dataKeyWrap", "");
    std::vector<double> unlock, kdf, start, bcrypt, unwrap;
    for (auto _ : state) {
      (void)store::LockDataKey(**db);
      unlock.push_back(Timed([&] {
        if (!store::UnlockDataKey(**db, "bench password")) state.SkipWithError("unlock failed");
      }));
      kdf.push_back(Timed([] { benchmark::DoNotOptimize(std::system(kOpensslKdf)); }));
      start.push_back(Timed([] { benchmark::DoNotOptimize(std::system(kOpensslStart)); }));
      // The two costly parts of the unlock on their own.
      bcrypt.push_back(Timed([&] { benchmark::DoNotOptimize(store::CheckAppPasswordHash(hash, "bench password")); }));
      unwrap.push_back(Timed([&] { benchmark::DoNotOptimize(store::UnwrapDataKey(wrap, "bench password")); }));
    }
    const double u = Median(unlock), k = Median(kdf), s0 = Median(start);
    state.counters["unlock_ms"] = u;
    state.counters["openssl_kdf_ms"] = k;
    state.counters["openssl_start_ms"] = s0;
    state.counters["bcrypt_ms"] = Median(bcrypt);
    state.counters["pbkdf2_unwrap_ms"] = Median(unwrap);
    state.counters["ratio"] = u / k;
    state.counters["ratio_net"] = k > s0 ? u / (k - s0) : 0;
  }
  store::ClearDataKey();
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_UnlockVsOpensslPbkdf2)->Iterations(21)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
