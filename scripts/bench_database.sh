#!/usr/bin/env bash
# Figures of the database client against the test servers (scripts/services.sh):
#  - QueryDatabase of a 500-row x 10-column SELECT over the bridge, against `psql -c` and
#    `mariadb -e` of the same query run as whole processes in the same loop (median, ratio);
#  - ImportDatabaseCSV of 2,000 rows into MariaDB and PostgreSQL.
#
#   scripts/bench_database.sh [path/to/pellmor] [rounds]
#
# Starts its own servers in a temporary folder and the program headless in another (through
# scripts/bench_binary.sh); both go at the end. Build with the release preset for meaningful figures.
set -euo pipefail
cd "$(dirname "$0")/.."

binary="${1:-build/release/pellmor}"
rounds="${2:-21}"
# shellcheck source=scripts/bench_binary.sh
source scripts/bench_binary.sh
bench_require "$binary" curl psql mariadb python3

work="$(mktemp -d "${PELLMOR_TEST_TMP:-${TMPDIR:-/tmp}}/pellmor-dbbench-XXXXXX")"
cleanup() {
  bench_stop
  bash scripts/services.sh stop "$work/services" || true
  rm -rf "$work"
}
trap cleanup EXIT

# The PostgreSQL server runs as its own account, which must reach its folder inside ours.
chmod o+x "$work"
bash scripts/services.sh start "$work/services" >/dev/null
# shellcheck disable=SC1091
source "$work/services/env"
user="$PELLMOR_TEST_DB_USER" password="$PELLMOR_TEST_DB_PASSWORD" db="$PELLMOR_TEST_DB_NAME"
my=(mariadb --no-defaults -h 127.0.0.1 -P "$PELLMOR_TEST_MARIADB_PORT" -u "$user" "-p$password" "$db")
pg=(psql -q -h 127.0.0.1 -p "$PELLMOR_TEST_POSTGRES_PORT" -U "$user" -d "$db")
export PGPASSWORD="$password"

table="CREATE TABLE wide (id INT PRIMARY KEY, c1 VARCHAR(40), c2 VARCHAR(40), c3 INT, c4 INT,
  c5 DOUBLE PRECISION, c6 VARCHAR(40), c7 VARCHAR(40), c8 INT, c9 VARCHAR(40))"
fill="INSERT INTO wide SELECT n, CONCAT('name-', n), CONCAT('city-', n % 17), n * 3, n % 7, n / 3.0,
  CONCAT('note ', n), 'constant text', n % 100, CONCAT('x', n)
  FROM (WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 500) SELECT n FROM s) q"
"${my[@]}" -e "$table; $fill; CREATE TABLE imp (id INT PRIMARY KEY, name VARCHAR(40))"
"${pg[@]}" -c "$table" -c "$fill" -c "CREATE TABLE imp (id INT PRIMARY KEY, name VARCHAR(40))" >/dev/null

bench_start "$binary" "$work/app"
profile() {
  call "{\"method\":\"SaveDatabase\",\"args\":[{\"id\":0,\"name\":\"$1\",\"engine\":\"$1\",\"host\":\"127.0.0.1\",
    \"port\":$2,\"username\":\"$user\",\"password\":\"$password\",\"dbName\":\"$db\",\"serverVersion\":\"\",
    \"groupName\":\"\",\"remark\":\"\",\"updatedAt\":\"\"}]}" | python3 -c 'import json,sys; print(json.load(sys.stdin)["result"])'
}
my_id="$(profile mariadb "$PELLMOR_TEST_MARIADB_PORT")"
pg_id="$(profile postgres "$PELLMOR_TEST_POSTGRES_PORT")"

query="SELECT * FROM wide ORDER BY id"
rows_of() { python3 -c 'import json,sys; r=json.load(sys.stdin)["result"]; assert r["ok"], r; print(len(r["rows"]))'; }
[ "$(call "{\"method\":\"QueryDatabase\",\"args\":[$my_id,\"$query\"]}" | rows_of)" = 500 ]
[ "$(call "{\"method\":\"QueryDatabase\",\"args\":[$pg_id,\"$query\"]}" | rows_of)" = 500 ]

TIMEFORMAT='%3R'
for f in bridge_my bridge_pg shell_my shell_pg request_my request_pg; do : >"$work/$f"; done
# One bridge call as a whole curl process; curl itself notes the time of the request alone.
timed_call() {
  curl -sS --fail -o /dev/null -w '%{time_total}\n' -H "X-Pellmor-Token: $token" \
    -H 'Content-Type: application/json' --data-binary "$2" "$url/api/call" >>"$work/$1"
}
for _ in $(seq 1 "$rounds"); do
  { time timed_call request_my "{\"method\":\"QueryDatabase\",\"args\":[$my_id,\"$query\"]}"; } 2>>"$work/bridge_my"
  { time "${my[@]}" -e "$query" >/dev/null; } 2>>"$work/shell_my"
  { time timed_call request_pg "{\"method\":\"QueryDatabase\",\"args\":[$pg_id,\"$query\"]}"; } 2>>"$work/bridge_pg"
  { time "${pg[@]}" -c "$query" >/dev/null; } 2>>"$work/shell_pg"
done

# 2,000 rows through the open-file dialog, answered over the bridge as the page does.
python3 -c '
import sys
print("id,name")
for i in range(1, 2001): print(f"{i},row {i}")' >"$work/rows.csv"
import_once() {
  local id="$1" events answer dialog
  events="$work/events-$id"
  curl -sSN "$url/api/events?token=$token" >"$events" &
  local sse=$!
  sleep 0.3
  local start end
  start=$(date +%s%N)
  call "{\"method\":\"ImportDatabaseCSV\",\"args\":[$id,\"imp\"]}" >"$work/answer-$id" &
  local caller=$!
  for _ in $(seq 1 200); do
    dialog="$(sed -n 's/^data: \[{.*"id":\([0-9]*\).*/\1/p' "$events" | head -n1)"
    [ -n "$dialog" ] && break
    sleep 0.02
  done
  call "{\"method\":\"ShellAnswerDialog\",\"args\":[$dialog,\"$work/rows.csv\"]}" >/dev/null
  wait "$caller"
  end=$(date +%s%N)
  kill "$sse" 2>/dev/null || true
  python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["result"]; assert r["ok"], r; print(r["message"], r["durationMs"])' \
    "$work/answer-$id"
  echo "wall $(((end - start) / 1000000)) ms (dialog answer included)"
}
# Every imported row is committed by itself, so on MariaDB the server's flush at each commit sets
# the floor: the same 2,000 single-row INSERTs through the mariadb client in one session show it.
# The test PostgreSQL runs with fsync=off; MariaDB is measured both ways.
echo "ImportDatabaseCSV, MariaDB (flush at every commit): $(import_once "$my_id")"
python3 -c '
for i in range(1, 2001): print(f"INSERT INTO imp2 VALUES ({i}, \x27row {i}\x27);")' >"$work/rows.sql"
"${my[@]}" -e "CREATE TABLE imp2 (id INT PRIMARY KEY, name VARCHAR(40))"
TIMEFORMAT='%3R'
floor="$({ time "${my[@]}" <"$work/rows.sql" >/dev/null; } 2>&1)"
echo "  floor: 2,000 single-row INSERTs through mariadb in one session: ${floor}s"
root=(mariadb --no-defaults --socket="$work/services/mariadb/mariadb.sock" -uroot)
"${root[@]}" -e "SET GLOBAL innodb_flush_log_at_trx_commit = 2"
"${my[@]}" -e "DELETE FROM imp"
echo "ImportDatabaseCSV, MariaDB (flush once a second): $(import_once "$my_id")"
echo "ImportDatabaseCSV, PostgreSQL (fsync off): $(import_once "$pg_id")"

python3 - "$rounds" "$work" <<'EOF'
import statistics, sys
rounds, work = sys.argv[1:3]
def med(name):
    v = [float(x) * 1000 for x in open(f"{work}/{name}") if x.strip()]
    return statistics.median(v), min(v)
for label, b, r, s, tool in (("MariaDB", "bridge_my", "request_my", "shell_my", "mariadb -e"),
                             ("PostgreSQL", "bridge_pg", "request_pg", "shell_pg", "psql -c")):
    (mb, nb), (mr, nr), (ms, ns) = med(b), med(r), med(s)
    print(f"{label}: QueryDatabase 500x10 through a curl process median {mb:.1f} ms (min {nb:.1f}), "
          f"the request alone median {mr:.1f} ms (min {nr:.1f}); {tool} median {ms:.1f} ms (min {ns:.1f}); "
          f"ratio {mb / ms:.2f}, request alone {mr / ms:.2f} ({rounds} rounds)")
EOF
