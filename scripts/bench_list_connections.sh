#!/usr/bin/env bash
# Lists 10,000 remote hosts through the bridge of the running program and, in the same loop,
# reads the same table with the sqlite3 shell, then prints the median time of each and the ratio.
#
#   scripts/bench_list_connections.sh [path/to/pellmor] [rows] [rounds]
#
# The program is copied into a temporary folder and started headless there, so its store and
# caches stay inside that folder. Build with the release preset for meaningful figures.
set -euo pipefail
cd "$(dirname "$0")/.."

binary="${1:-build/release/pellmor}"
rows="${2:-10000}"
rounds="${3:-21}"
seeds=100

# shellcheck source=scripts/bench_binary.sh
source scripts/bench_binary.sh
bench_require "$binary" curl sqlite3 python3

work="$(mktemp -d "${PELLMOR_TEST_TMP:-${TMPDIR:-/tmp}}/pellmor-bench-XXXXXX")"
cleanup() {
  bench_stop
  rm -rf "$work"
}
trap cleanup EXIT
bench_start "$binary" "$work"

# A hundred hosts saved through the bridge (so every password is sealed as in real use), then
# copied inside the file up to the wanted count.
for i in $(seq 1 "$seeds"); do
  type=ssh; [ $((i % 5)) -eq 0 ] && type=rdp
  answer="$(call "{\"method\":\"SaveConnection\",\"args\":[{\"id\":0,\"name\":\"host-$i\",\"type\":\"$type\",
    \"host\":\"10.0.$((i / 250)).$((i % 250))\",\"port\":0,\"username\":\"admin\",\"password\":\"pass-$i-secret\",
    \"groupName\":\"group-$((i % 12))\",\"remark\":\"rack $i\",\"commands\":\"uptime\",\"expireAt\":\"2030-01-01\"}]}")"
  case "$answer" in *'"ok":true'*) ;; *) echo "saving host-$i failed: $answer" >&2; exit 1 ;; esac
done
sqlite3 "$work/Pellmor.db" "
  WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < ($rows + $seeds - 1) / $seeds - 1)
  INSERT INTO connections(name, type, host, port, username, password, group_name, remark, commands, expire_at,
    updated_at, rdp_mode, rdp_width, rdp_height, rdp_color, rdp_clipboard, rdp_drives, rdp_printers,
    rdp_smartcards, rdp_audio, rdp_mic, sort)
  SELECT name || '-' || k, type, host, port, username, password, group_name, remark, commands, expire_at,
    updated_at, rdp_mode, rdp_width, rdp_height, rdp_color, rdp_clipboard, rdp_drives, rdp_printers,
    rdp_smartcards, rdp_audio, rdp_mic, sort + k * $seeds
  FROM connections, n WHERE connections.id <= $seeds;"
count="$(sqlite3 "$work/Pellmor.db" 'SELECT COUNT(*) FROM connections')"

# Both answers must hold every row; the program's leaves the passwords sealed and says one is set.
check="$(call '{"method":"ListConnections","args":[]}' | python3 -c '
import json, sys
r = json.load(sys.stdin)
rows = r["result"]
assert r["ok"] and all(x["hasPassword"] and "password" not in x for x in rows), "bad answer"
print(len(rows))')"
[ "$check" = "$count" ] || { echo "bridge listed $check of $count rows" >&2; exit 1; }

# Wall time of each call from the shell's `time`; processor time of the program from its /proc
# counters, so that a busy machine can be told apart from slow code.
server_ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
TIMEFORMAT='%3R %3U %3S'
: >"$work/bridge.times"
: >"$work/shell.times"
server_cpu=0
for _ in $(seq 1 "$rounds"); do
  before=$(server_ticks)
  { time call '{"method":"ListConnections","args":[]}' >/dev/null; } 2>>"$work/bridge.times"
  server_cpu=$((server_cpu + $(server_ticks) - before))
  { time sqlite3 -json "$work/Pellmor.db" "SELECT * FROM connections" >/dev/null; } 2>>"$work/shell.times"
done

bytes_bridge="$(call '{"method":"ListConnections","args":[]}' | wc -c)"
bytes_shell="$(sqlite3 -json "$work/Pellmor.db" "SELECT * FROM connections" | wc -c)"

python3 - "$count" "$rounds" "$bytes_bridge" "$bytes_shell" "$work/bridge.times" "$work/shell.times" \
  "$server_cpu" "$(getconf CLK_TCK)" <<'EOF'
import statistics, sys
count, rounds, bb, bs, bridge_file, shell_file, server_ticks, tck = sys.argv[1:9]
def read(path):
    rows = [[float(x) * 1000 for x in line.split()] for line in open(path) if line.strip()]
    return [r[0] for r in rows], [r[1] + r[2] for r in rows]
b_wall, b_client = read(bridge_file)
s_wall, s_cpu = read(shell_file)
server_ms = int(server_ticks) * 1000 / int(tck) / int(rounds)
mb, ms = statistics.median(b_wall), statistics.median(s_wall)
b_cpu = server_ms + statistics.median(b_client)
print(f"rows: {count}, rounds: {rounds}")
print(f"ListConnections over the bridge (curl): wall median {mb:.1f} ms (min {min(b_wall):.1f}), "
      f"processor {server_ms:.1f} ms program + {statistics.median(b_client):.1f} ms curl, {int(bb)} bytes")
print(f"sqlite3 -json SELECT * FROM connections: wall median {ms:.1f} ms (min {min(s_wall):.1f}), "
      f"processor median {statistics.median(s_cpu):.1f} ms, {int(bs)} bytes")
print(f"ratio bridge / sqlite3: wall {mb / ms:.2f}, processor {b_cpu / statistics.median(s_cpu):.2f}")
EOF
