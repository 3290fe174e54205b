#!/usr/bin/env bash
# CPU use of an idle launcher process with its edge-hide watcher running, on a private Xvfb
# display with openbox: the launcher window (a frameless stand-in with the launcher's title)
# docked at the left edge, the mouse away. Measures the process's CPU time over a span.
#   bash scripts/bench_dock_idle.sh <path/to/pellmor> <path/to/x11_stand_in> [seconds]
set -euo pipefail
binary="$(realpath "$1")" standin="$(realpath "$2")" span="${3:-30}"
dir="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$dir/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$dir/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$dir/display")"
openbox --sm-disable 2>/dev/null &
pids+=($!)
for _ in $(seq 1 100); do xprop -root _NET_WORKAREA 2>/dev/null | grep -q ', ' && break; sleep 0.05; done
"$standin" "Pellmor · 启动器" 0 100 300 500 frameless >/dev/null &
pids+=($!)
xdotool mousemove 900 500

mkdir -p "$dir/cache"
mkdir -p -m 700 "$dir/run"
cp "$binary" "$dir/pellmor"
(cd "$dir" && PELLMOR_SHELL=headless XDG_CACHE_HOME="$dir/cache" XDG_RUNTIME_DIR="$dir/run" \
  exec ./pellmor --launcher >/dev/null 2>&1) &
pids+=($!)
launcher=$!
sleep 5  # start-up, the pause after applying the bounds, the hide

ticks() { awk '{print $14 + $15}' "/proc/$launcher/stat"; }
hz="$(getconf CLK_TCK)"
before="$(ticks)"
sleep "$span"
after="$(ticks)"
awk -v t=$((after - before)) -v hz="$hz" -v s="$span" \
  'BEGIN { printf "launcher CPU while idle and docked: %.3f %% of one core (%d ticks in %d s)\n", 100 * t / hz / s, t, s }'
