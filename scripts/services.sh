#!/usr/bin/env bash
# Starts (or stops) the database servers the tests run against, on loopback, inside one folder of
# the test run: a MariaDB and a PostgreSQL server with fresh data folders on free ports, two Redis
# servers (one asking for a password, one not), and an odbcinst.ini that registers the MariaDB and
# FreeTDS ODBC drivers under the names the program asks for, and two OpenSSH servers run as the
# current user (a jump host and a host reached through it) that take one key of the run. "start"
# first stops whatever an earlier run left in that folder.
#   bash scripts/services.sh start <dir>   then: source <dir>/env
#   bash scripts/services.sh stop <dir>
set -euo pipefail

cmd="${1:-}"
dir="${2:-}"
if [[ -z "$cmd" || -z "$dir" ]]; then
  echo "usage: $0 start|stop <dir>" >&2
  exit 2
fi
mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"

user=pellmor
password=pellmor-test
database=pellmor_test
redis_password=pellmor-redis-test

# The pid in a pid file, when that process still runs.
live_pid() {
  local f="$1" pid
  [[ -f "$f" ]] || return 1
  pid="$(head -n 1 "$f" | tr -dc '0-9')"
  [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null && echo "$pid"
}

stop_pidfile() {
  local f="$1" pid i
  pid="$(live_pid "$f")" || return 0
  kill "$pid" 2>/dev/null || true
  for i in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
}

stop_all() {
  stop_pidfile "$dir/mariadb/mariadbd.pid"
  stop_pidfile "$dir/postgres/data/postmaster.pid"
  stop_pidfile "$dir/redis/open/redis.pid"
  stop_pidfile "$dir/redis/auth/redis.pid"
  stop_pidfile "$dir/ssh/jump/sshd.pid"
  stop_pidfile "$dir/ssh/target/sshd.pid"
}

# A TCP port on loopback that nothing listens on.
free_port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 40000))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || {
      echo "$p"
      return
    }
  done
}

wait_for() {
  local what="$1" log="$2"
  shift 2
  for _ in $(seq 1 300); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  echo "$what did not start; its log:" >&2
  tail -n 30 "$log" >&2 || true
  return 1
}

start_mariadb() {
  local base="$dir/mariadb" port
  port="$(free_port)"
  mkdir -p "$base"
  mariadb-install-db --no-defaults --user="$(id -un)" --datadir="$base/data" --auth-root-authentication-method=socket \
    --skip-test-db >"$base/install.log" 2>&1
  mariadbd --no-defaults --user="$(id -un)" --datadir="$base/data" --bind-address=127.0.0.1 --port="$port" \
    --socket="$base/mariadb.sock" --pid-file="$base/mariadbd.pid" --log-error="$base/error.log" \
    --skip-log-bin --innodb-buffer-pool-size=32M --innodb-log-file-size=8M --performance-schema=OFF \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci >/dev/null 2>&1 &
  wait_for MariaDB "$base/error.log" mariadb --no-defaults --socket="$base/mariadb.sock" -uroot -e "SELECT 1"
  mariadb --no-defaults --socket="$base/mariadb.sock" -uroot <<SQL
CREATE DATABASE $database;
CREATE USER '$user'@'127.0.0.1' IDENTIFIED BY '$password';
CREATE USER '$user'@'localhost' IDENTIFIED BY '$password';
GRANT ALL ON $database.* TO '$user'@'127.0.0.1';
GRANT ALL ON $database.* TO '$user'@'localhost';
SQL
  echo "export PELLMOR_TEST_MARIADB_PORT=$port" >>"$dir/env"
}

start_postgres() {
  local base="$dir/postgres" bin port
  bin="$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)"
  port="$(free_port)"
  mkdir -p "$base"
  echo "$password" >"$base/pwfile"
  # The server refuses to run as root; it runs as the account the package created.
  local as=()
  if [[ "$(id -u)" == 0 ]]; then
    chown -R postgres: "$base"
    chmod o+x "$dir"
    as=(runuser -u postgres --)
  fi
  "${as[@]}" "$bin/initdb" -D "$base/data" -U "$user" --pwfile="$base/pwfile" -A scram-sha-256 -E UTF8 \
    --locale=C.UTF-8 >"$base/initdb.log" 2>&1
  "${as[@]}" "$bin/pg_ctl" -D "$base/data" -l "$base/server.log" -w -t 30 \
    -o "-c listen_addresses=127.0.0.1 -p $port -k $base -c fsync=off -c shared_buffers=16MB" start >/dev/null
  PGPASSWORD="$password" wait_for PostgreSQL "$base/server.log" \
    psql -h 127.0.0.1 -p "$port" -U "$user" -d postgres -c "CREATE DATABASE $database"
  echo "export PELLMOR_TEST_POSTGRES_PORT=$port" >>"$dir/env"
}

# One Redis server in <dir>/redis/<name>; further arguments go to the server. Nothing is saved to
# disk, and 32 databases give each test one of its own.
start_redis_server() {
  local name="$1" port="$2" base="$dir/redis/$1"
  shift 2
  mkdir -p "$base"
  redis-server --bind 127.0.0.1 --port "$port" --dir "$base" --pidfile "$base/redis.pid" --logfile "$base/redis.log" \
    --daemonize yes --save "" --appendonly no --databases 32 "$@" >/dev/null
  wait_for "Redis ($name)" "$base/redis.log" redis_pong "$port" "$name"
}

redis_pong() {
  local auth=""
  [[ "$2" == auth ]] && auth="$redis_password"
  [[ "$(REDISCLI_AUTH="$auth" redis-cli -h 127.0.0.1 -p "$1" PING 2>/dev/null)" == PONG ]]
}

start_redis() {
  local open auth
  open="$(free_port)"
  start_redis_server open "$open"
  auth="$(free_port)"
  start_redis_server auth "$auth" --requirepass "$redis_password"
  {
    echo "export PELLMOR_TEST_REDIS_PORT=$open"
    echo "export PELLMOR_TEST_REDIS_AUTH_PORT=$auth"
    echo "export PELLMOR_TEST_REDIS_PASSWORD=$redis_password"
  } >>"$dir/env"
}

# One sshd in <dir>/ssh/<name> on a free loopback port: its own host key, the run's client key
# authorised, no PAM (it runs as the current user, which cannot switch users anyway).
start_sshd_server() {
  local name="$1" port="$2" base="$dir/ssh/$1"
  mkdir -p "$base"
  ssh-keygen -q -t ed25519 -N "" -f "$base/host_key"
  cat >"$base/sshd_config" <<CONF
ListenAddress 127.0.0.1
Port $port
HostKey $base/host_key
PidFile $base/sshd.pid
AuthorizedKeysFile $dir/ssh/authorized_keys
UsePAM no
StrictModes no
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
AllowTcpForwarding yes
LogLevel VERBOSE
CONF
  # sshd wants an absolute path and its privilege-separation folder.
  mkdir -p /run/sshd 2>/dev/null || true
  "$(command -v sshd || echo /usr/sbin/sshd)" -f "$base/sshd_config" -E "$base/sshd.log"
  wait_for "sshd ($name)" "$base/sshd.log" ssh_banner "$port"
  printf '[127.0.0.1]:%s %s\n' "$port" "$(cut -d' ' -f1,2 "$base/host_key.pub")" >>"$dir/ssh/known_hosts"
}

ssh_banner() {
  local line
  exec 3<>"/dev/tcp/127.0.0.1/$1" || return 1
  read -r -t 2 line <&3 || true
  exec 3>&-
  [[ "$line" == SSH-* ]]
}

start_sshd() {
  local jump target
  mkdir -p "$dir/ssh"
  ssh-keygen -q -t ed25519 -N "" -f "$dir/ssh/client_key"
  cp "$dir/ssh/client_key.pub" "$dir/ssh/authorized_keys"
  : >"$dir/ssh/known_hosts"
  jump="$(free_port)"
  start_sshd_server jump "$jump"
  target="$(free_port)"
  start_sshd_server target "$target"
  {
    echo "export PELLMOR_TEST_SSH_USER=$(id -un)"
    echo "export PELLMOR_TEST_SSH_KEY=$dir/ssh/client_key"
    echo "export PELLMOR_TEST_SSH_KNOWN_HOSTS=$dir/ssh/known_hosts"
    echo "export PELLMOR_TEST_SSH_JUMP_PORT=$jump"
    echo "export PELLMOR_TEST_SSH_PORT=$target"
  } >>"$dir/env"
}

write_odbcinst() {
  local ini="$dir/odbc" maria tds
  mkdir -p "$ini"
  maria="$(dpkg -L odbc-mariadb 2>/dev/null | grep '/libmaodbc\.so$' | head -n 1 || true)"
  tds="$(dpkg -L tdsodbc 2>/dev/null | grep '/libtdsodbc\.so$' | head -n 1 || true)"
  {
    [[ -n "$maria" ]] && printf '[MySQL ODBC 3.51 Driver]\nDriver=%s\n\n' "$maria"
    [[ -n "$tds" ]] && printf '[SQL Server]\nDriver=%s\n\n' "$tds"
  } >"$ini/odbcinst.ini" || true
  : >"$ini/odbc.ini"
  echo "export ODBCSYSINI=$ini" >>"$dir/env"
}

case "$cmd" in
  start)
    stop_all
    rm -rf "$dir/mariadb" "$dir/postgres" "$dir/redis" "$dir/odbc" "$dir/ssh" "$dir/env"
    {
      echo "export PELLMOR_TEST_DB_USER=$user"
      echo "export PELLMOR_TEST_DB_PASSWORD=$password"
      echo "export PELLMOR_TEST_DB_NAME=$database"
    } >"$dir/env"
    start_mariadb
    start_postgres
    start_redis
    start_sshd
    write_odbcinst
    ;;
  stop)
    stop_all
    ;;
  *)
    echo "usage: $0 start|stop <dir>" >&2
    exit 2
    ;;
esac
