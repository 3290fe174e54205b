#!/usr/bin/env bash
# Installs what is missing, builds once with AddressSanitizer, UndefinedBehaviorSanitizer and the
# fuzzing instrumentation, and runs every test: unit and API tests (ctest), the front end's unit
# tests, the browser test, the Debian package (built, checked, installed and removed), and each
# fuzz target (its regressions, then a fixed-seed run).
set -euo pipefail
cd "$(dirname "$0")/.."

# Each step's time, for the breakdown in docs/BENCHMARKS.md.
step_start=$SECONDS
step() {
  echo "   ($((SECONDS - step_start)) s)"
  step_start=$SECONDS
  echo "== $1"
}

echo "== install"
bash scripts/deps.sh --test

step "formatting"
git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' | xargs clang-format --dry-run -Werror

step "build (asan)"
cmake --preset asan >/dev/null
cmake --build --preset asan

step "database servers"
services_dir="$PWD/build/asan/services"
trap 'bash scripts/services.sh stop "$services_dir"' EXIT
bash scripts/services.sh start "$services_dir"
# shellcheck disable=SC1091
source "$services_dir/env"

step "unit and API tests"
mkdir -p build/asan/test-tmp
ctest --preset asan -j2

step "front end unit tests"
(cd frontend && npm test --silent)

step "browser test"
(cd tests/e2e && { [ -d node_modules ] || npm ci --no-audit --no-fund --silent; } && PELLMOR_BINARY="$PWD/../../build/asan/pellmor" PELLMOR_MONGO_FIXTURE="$PWD/../../build/asan/mongo_fixture_server" npm test --silent)

step "package"
bash scripts/package_check.sh

step "fuzz targets"
bash scripts/fuzz.sh
step "done"
