#!/usr/bin/env bash
# Builds the libFuzzer targets with the "fuzz" preset and runs each for a while.
#
#   scripts/fuzz.sh [seconds]      seconds per target, default 60
#
# Seeds come from tests/fuzz/corpus/<target>/ (never written to); inputs the fuzzer finds go to
# build/fuzz/corpus/<target>/, crashes to build/fuzz/artifacts/<target>/. Exits non-zero when any
# target crashes, leaks, runs out of memory or time, or fails to build.
set -euo pipefail

seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "usage: $0 [seconds per target]" >&2
  exit 2
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/fuzz"
jobs="${PELLMOR_FUZZ_JOBS:-$(nproc)}"

cd "$root"
cmake --preset fuzz >/dev/null

targets=()
for src in tests/fuzz/*_fuzz.cpp; do
  targets+=("$(basename "$src" .cpp)")
done
if [ "${#targets[@]}" -eq 0 ]; then
  echo "no fuzz targets under tests/fuzz" >&2
  exit 1
fi
cmake --build "$build" --parallel "$jobs" --target "${targets[@]}"

# One target's run; its outcome goes to "$build/$t.status" (the runs go side by side).
run_target() {
  local t="$1" work="$build/corpus/$1" artifacts="$build/artifacts/$1"
  mkdir -p "$work" "$artifacts"
  local args=(-max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1
              -artifact_prefix="$artifacts/")
  [ -f "tests/fuzz/$t.dict" ] && args+=(-dict="tests/fuzz/$t.dict")
  local dirs=("$work")
  [ -d "tests/fuzz/corpus/$t" ] && dirs+=("tests/fuzz/corpus/$t")
  if "$build/tests/$t" "${args[@]}" "${dirs[@]}" >"$build/$t.log" 2>&1; then
    echo ok >"$build/$t.status"
  else
    echo failed >"$build/$t.status"
  fi
}

# As many targets at a time as there are cores: each fuzzer uses one.
echo "== ${#targets[@]} targets, ${seconds}s each, $jobs at a time"
for t in "${targets[@]}"; do
  rm -f "$build/$t.status"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "$t" &
done
wait

failed=()
for t in "${targets[@]}"; do
  if [ "$(cat "$build/$t.status" 2>/dev/null)" != ok ]; then
    failed+=("$t")
    echo "!! $t failed; last lines of $build/$t.log:" >&2
    tail -n 40 "$build/$t.log" >&2
  else
    echo "== $t"
    grep -E "stat::number_of_executed_units|Done [0-9]+ runs" "$build/$t.log" | tail -n 2 || true
  fi
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz targets failed: ${failed[*]}" >&2
  exit 1
fi
echo "all fuzz targets ran clean"
