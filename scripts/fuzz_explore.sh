#!/usr/bin/env bash
# Long fuzzing with random seeds, for work on a parser (not part of the test command):
#   scripts/fuzz_explore.sh [seconds per target]     default 600
exec bash "$(dirname "${BASH_SOURCE[0]}")/fuzz.sh" --explore "${1:-600}"
