// Cost of sealing and opening one stored secret, and of one password unlock (PBKDF2 + unwrap).
#include <benchmark/benchmark.h>

#include <string>

#include "store/crypto.h"

namespace {

void BM_SealAndOpenSecret(benchmark::State& state) {
  if (!store::SetDataKeyBytes(std::string(32, '\x5a'))) {
    state.SkipWithError("no data key");
    return;
  }
  const std::string secret(32, 's');
  for (auto _ : state) {
    auto sealed = store::EncryptSecret(secret);
    auto plain = store::DecryptSecret(*sealed);
    benchmark::DoNotOptimize(plain);
  }
  store::ClearDataKey();
}
BENCHMARK(BM_SealAndOpenSecret);

void BM_DeriveAndUnwrap(benchmark::State& state) {
  auto wrapped = store::WrapDataKey(std::string(32, '\x5a'), "program password");
  if (!wrapped) {
    state.SkipWithError("wrap failed");
    return;
  }
  for (auto _ : state) {
    auto key = store::UnwrapDataKey(*wrapped, "program password");
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_DeriveAndUnwrap)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
