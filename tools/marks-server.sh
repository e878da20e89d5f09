#!/usr/bin/env bash
# Starts and stops a marks server (qlmr-server) on loopback for development and tests.
#
#   tools/marks-server.sh start DIR [--port P] [--seed FILE] [--bin PATH] [--set KEY=VALUE]...
#       Starts the server in the background with a fresh database DIR/marks.db, on
#       127.0.0.1:P or, without --port, on a free port the server picks. Returns once the
#       server answers GET /qlmr/marks, and prints its URL. Fails (with the server's log)
#       when it does not answer within 15 s, or when DIR already holds a running server.
#   tools/marks-server.sh run DIR [--port P] [--seed FILE] [--bin PATH] [--set KEY=VALUE]...
#       The same in the foreground, logging to the terminal, until Ctrl-C.
#   tools/marks-server.sh stop DIR
#       Stops the server started in DIR (SIGTERM, then SIGKILL after 5 s); no error when
#       none runs.
#
# Files in DIR:
#   url          http://127.0.0.1:PORT (no trailing slash), written once the server listens
#   password     the plain administrator password, mode 0600: development and tests only
#   pid          the server's process id (start only; removed by stop, as is url)
#   server.conf  the server's configuration (listen, db, password_hash, ...), mode 0600
#   server.log   the server's log (start only): method, path, status, address per request
#   marks.db     the SQLite database (with its -wal and -shm files)
#
# The administrator password is QLMR_ADMIN_PASSWORD when set, else a random readable one
# printed once on stderr. --seed FILE adds the marks of a JSON array of {"name","publisher"}
# to the fresh database. --bin (or QLMR_SERVER_BIN) names the server executable; the default
# is build/host/server/qlmr-server of this checkout. --set adds a line to server.conf (any key
# of server/README.md, e.g. --set threads=64 --set access_log=off); with --set
# database_url=postgresql://... the server uses that PostgreSQL database as it finds it
# instead of DIR/marks.db. QLMR_* settings in the environment are not passed on: the server
# sees only DIR/server.conf.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2; }

cmd=${1:-}
dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || usage
shift 2
port=0
seed=""
extra=()
bin=${QLMR_SERVER_BIN:-$root/build/host/server/qlmr-server}
while [ $# -gt 0 ]; do
  case $1 in
    --port) port=${2:?--port needs a number}; shift 2 ;;
    --seed) seed=${2:?--seed needs a file}; shift 2 ;;
    --bin) bin=${2:?--bin needs a path}; shift 2 ;;
    --set) extra+=("${2:?--set needs key=value}"); shift 2 ;;
    *) usage ;;
  esac
done

running() { [ -f "$dir/pid" ] && kill -0 "$(cat "$dir/pid")" 2>/dev/null; }

stop() {
  [ -f "$dir/pid" ] || return 0
  local pid
  pid=$(cat "$dir/pid")
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$dir/pid" "$dir/url"
}

# Writes the password, the configuration and a fresh database into DIR.
prepare() {
  [ -x "$bin" ] || { echo "marks-server: no server at $bin (build it: make build-host)" >&2; exit 1; }
  if running; then echo "marks-server: a server already runs in $dir (pid $(cat "$dir/pid"))" >&2; exit 1; fi
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  rm -f "$dir/url" "$dir/pid" "$dir/marks.db" "$dir/marks.db-wal" "$dir/marks.db-shm"
  local password=${QLMR_ADMIN_PASSWORD:-}
  if [ -z "$password" ]; then
    # Four groups of four from letters and digits that cannot be mistaken for each other.
    local raw
    raw=$(head -c 1024 /dev/urandom | LC_ALL=C tr -dc 'abcdefghjkmnpqrstuvwxyz23456789')
    password="${raw:0:4}-${raw:4:4}-${raw:8:4}-${raw:12:4}"
    echo "marks-server: administrator password: $password (also in $dir/password)" >&2
  fi
  local hash
  hash=$(printf '%s\n' "$password" | "$bin" hash-password)
  (
    umask 077
    printf '%s' "$password" >"$dir/password"
    {
      echo "listen = 127.0.0.1:$port"
      echo "db = $dir/marks.db"
      echo "password_hash = $hash"
      echo "url_file = $dir/url"
      [ -z "$seed" ] || echo "seed = $(cd "$(dirname "$seed")" && pwd)/$(basename "$seed")"
      for kv in ${extra[@]+"${extra[@]}"}; do echo "$kv"; done
    } >"$dir/server.conf"
  )
}

# env -u for every QLMR_* variable of the caller.
read -r -a unsetQlmr <<<"$(env | sed -n 's/^\(QLMR_[A-Z_]*\)=.*/-u \1/p' | tr '\n' ' ')"

case $cmd in
  start)
    prepare
    env "${unsetQlmr[@]}" "$bin" --config "$dir/server.conf" >"$dir/server.log" 2>&1 </dev/null &
    echo $! >"$dir/pid"
    for _ in $(seq 150); do
      if [ -s "$dir/url" ] && curl -fsS -o /dev/null --max-time 2 "$(cat "$dir/url")/qlmr/marks" 2>/dev/null; then
        cat "$dir/url"
        exit 0
      fi
      running || break
      sleep 0.1
    done
    echo "marks-server: the server did not come up; its log:" >&2
    cat "$dir/server.log" >&2
    stop
    exit 1
    ;;
  run)
    prepare
    echo "marks-server: serving on 127.0.0.1 (the address goes to $dir/url); Ctrl-C stops" >&2
    exec env "${unsetQlmr[@]}" "$bin" --config "$dir/server.conf"
    ;;
  stop)
    stop
    ;;
  *) usage ;;
esac
