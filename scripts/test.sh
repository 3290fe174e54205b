#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs
# every test: unit and API tests (ctest), the front end's unit tests, the browser test, and a short
# run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --test

fuzz_seconds="${PELLMOR_FUZZ_SECONDS:-60}"

echo "== formatting"
git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' | xargs clang-format --dry-run -Werror

echo "== build (asan)"
cmake --preset asan >/dev/null
cmake --build --preset asan

echo "== database servers"
services_dir="$PWD/build/asan/services"
trap 'bash scripts/services.sh stop "$services_dir"' EXIT
bash scripts/services.sh start "$services_dir"
# shellcheck disable=SC1091
source "$services_dir/env"

echo "== unit and API tests"
mkdir -p build/asan/test-tmp
ctest --preset asan -j2

echo "== front end unit tests"
(cd frontend && npm test --silent)

echo "== browser test"
(cd tests/e2e && { [ -d node_modules ] || npm ci --no-audit --no-fund --silent; } && PELLMOR_BINARY="$PWD/../../build/asan/pellmor" PELLMOR_MONGO_FIXTURE="$PWD/../../build/asan/mongo_fixture_server" npm test --silent)

echo "== fuzz targets (${fuzz_seconds}s each)"
bash scripts/fuzz.sh "$fuzz_seconds"
