# Sourced by the benchmark scripts: starts a copy of the program headless inside a folder of the
# run, so its store and caches stay there, and talks to it over the bridge.
#   bench_require <path/to/pellmor> <tool>...  ends the script unless the program and the tools are there
#   bench_start <path/to/pellmor> <dir>   sets pid, url and token; the store is <dir>/Pellmor.db
#   call '<json body>'                    one bridge call, the answer on standard output
#   bench_stop                            ends the program (safe to call twice)

bench_require() {
  local binary="$1" tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
  done
  [ -x "$binary" ] || { echo "no program at $binary (cmake --preset release && cmake --build --preset release)" >&2; exit 1; }
}

bench_start() {
  local binary="$1" dir="$2"
  mkdir -p "$dir/cache"
  mkdir -p -m 700 "$dir/run"
  cp "$binary" "$dir/pellmor"
  # The program's modules (the native window, the database clients) are found beside it.
  find "$(dirname "$binary")" -maxdepth 1 -name 'pellmor-*.so' -exec cp {} "$dir/" \;
  token="bench-$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
  (cd "$dir" && PELLMOR_SHELL=headless XDG_CACHE_HOME="$dir/cache" XDG_RUNTIME_DIR="$dir/run" \
    PELLMOR_TOKEN="$token" DISPLAY= WAYLAND_DISPLAY= exec ./pellmor >"$dir/out" 2>"$dir/err") &
  pid=$!
  for _ in $(seq 1 200); do
    grep -q '^PELLMOR_URL=' "$dir/out" 2>/dev/null && break
    sleep 0.05
  done
  url="$(sed -n 's/^PELLMOR_URL=\(http:\/\/[^/]*\).*/\1/p' "$dir/out" | head -n1)"
  [ -n "$url" ] || { echo "the program did not start" >&2; cat "$dir/err" >&2; return 1; }
  # The bridge answers before start-up has opened the store.
  for _ in $(seq 1 200); do
    case "$(call '{"method":"IsDBReady","args":[]}')" in *'"result":true'*) return 0 ;; esac
    sleep 0.05
  done
  echo "the store did not open" >&2
  return 1
}

call() {
  curl -sS --fail -H "X-Pellmor-Token: $token" -H 'Content-Type: application/json' \
    --data-binary "$1" "$url/api/call"
}

bench_stop() {
  if [ -n "${pid:-}" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=""
  fi
}
