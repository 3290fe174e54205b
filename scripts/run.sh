#!/usr/bin/env bash
# Installs what is missing, builds the release binary and runs it.
# The binary lands in build/bin, so its store Pellmor.db is created beside it there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target pellmor
exec build/bin/pellmor "$@"
