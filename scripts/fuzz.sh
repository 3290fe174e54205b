#!/usr/bin/env bash
# Runs the libFuzzer targets of the sanitizer build (build/asan; the targets link against the same
# instrumented libraries as the tests). Each target first replays tests/fuzz/regressions/<target>/,
# every input that ever crashed it, then fuzzes from its seeds in tests/fuzz/corpus/<target>/.
#
#   scripts/fuzz.sh                  the gate of the test command: a fixed number of runs from a
#                                    fixed seed per target, starting from the committed inputs
#                                    only, so a repeated run gives the same result
#   scripts/fuzz.sh --explore [s]    exploration (scripts/fuzz_explore.sh): random seeds, s seconds
#                                    per target (default 600), a corpus kept between runs
#
# Inputs the fuzzer finds go to build/asan/fuzz/corpus/<target>/, crashes to
# build/asan/fuzz/artifacts/<target>/; a crash found while exploring belongs, once mended, in
# tests/fuzz/regressions/<target>/. Exits non-zero when any target crashes, leaks, runs out of
# memory or time, or fails to build.
set -euo pipefail

explore=0
seconds=600
if [[ "${1:-}" == "--explore" ]]; then
  explore=1
  seconds="${2:-600}"
  if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
    echo "usage: $0 [--explore [seconds per target]]" >&2
    exit 2
  fi
elif [[ $# -gt 0 ]]; then
  echo "usage: $0 [--explore [seconds per target]]" >&2
  exit 2
fi
# Inputs per target in the gate: each target takes 5–30 s at this count on two cores.
runs="${PELLMOR_FUZZ_RUNS:-5000}"

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/asan"
out="$build/fuzz"
jobs="${PELLMOR_FUZZ_JOBS:-$(nproc)}"

cd "$root"
[ -f "$build/CMakeCache.txt" ] || cmake --preset asan >/dev/null

targets=()
for src in tests/fuzz/*_fuzz.cpp; do
  targets+=("$(basename "$src" .cpp)")
done
if [ "${#targets[@]}" -eq 0 ]; then
  echo "no fuzz targets under tests/fuzz" >&2
  exit 1
fi
cmake --build "$build" --parallel "$jobs" --target "${targets[@]}"

# The seed of a target in the gate: fixed, and different between targets.
seed_of() { printf '%s' "$1" | cksum | cut -d' ' -f1; }

# One target's replay and run; its outcome goes to "$out/$t.status" (the runs go side by side).
run_target() {
  local t="$1" bin="$build/tests/$1" work="$out/corpus/$1" artifacts="$out/artifacts/$1"
  local log="$out/$t.log"
  mkdir -p "$artifacts"
  : >"$log"
  local regressions=(tests/fuzz/regressions/"$t"/*)
  if [ -e "${regressions[0]}" ] && ! "$bin" -timeout=25 -rss_limit_mb=2048 "${regressions[@]}" >>"$log" 2>&1; then
    echo "regression" >"$out/$t.status"
    return
  fi
  local args=(-timeout=25 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/")
  [ -f "tests/fuzz/$t.dict" ] && args+=(-dict="tests/fuzz/$t.dict")
  if ((explore)); then
    args+=(-max_total_time="$seconds")
  else
    # Only the committed inputs seed the gate, so what it explores depends on nothing left behind.
    rm -rf "$work"
    args+=(-seed="$(seed_of "$t")" -runs="$runs")
  fi
  mkdir -p "$work"
  local dirs=("$work")
  [ -d "tests/fuzz/corpus/$t" ] && dirs+=("tests/fuzz/corpus/$t")
  if "$bin" "${args[@]}" "${dirs[@]}" >>"$log" 2>&1; then
    echo ok >"$out/$t.status"
  else
    echo failed >"$out/$t.status"
  fi
}

if ((explore)); then
  echo "== ${#targets[@]} targets, ${seconds}s each with random seeds, $jobs at a time"
else
  echo "== ${#targets[@]} targets: regressions, then $runs runs each from a fixed seed, $jobs at a time"
fi
mkdir -p "$out"
for t in "${targets[@]}"; do
  rm -f "$out/$t.status"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "$t" &
done
wait

failed=()
for t in "${targets[@]}"; do
  status="$(cat "$out/$t.status" 2>/dev/null || echo failed)"
  if [ "$status" != ok ]; then
    failed+=("$t")
    echo "!! $t: $status; last lines of $out/$t.log:" >&2
    tail -n 40 "$out/$t.log" >&2
  else
    echo "== $t"
    grep -E "stat::number_of_executed_units|Done [0-9]+ runs" "$out/$t.log" | tail -n 2 || true
  fi
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz targets failed: ${failed[*]}" >&2
  exit 1
fi
echo "all fuzz targets ran clean"
