#!/usr/bin/env bash
# A throw-away PostgreSQL server on loopback for the marks server's tests and benchmark.
#
#   tools/pg-test-server.sh start DIR     initdb a fresh cluster in a new temporary folder, start
#                                         it on a free 127.0.0.1 port (its unix socket in that
#                                         folder too) and write DIR/url
#   tools/pg-test-server.sh stop DIR      stop it (fast) and remove the temporary folder
#   tools/pg-test-server.sh restart DIR   stop it (fast: every connection is cut) and start it
#                                         again on the same port, keeping the data
#   tools/pg-test-server.sh down DIR      stop it (fast), keeping the data
#   tools/pg-test-server.sh up DIR        start it again after down
#
# Files in DIR:
#   url      postgresql://qlmr:PASSWORD@127.0.0.1:PORT/qlmr (mode 0600)
#   cluster  the path of the temporary folder holding the cluster (data/, the socket, log)
#
# initdb and postgres refuse to run as root: under root the cluster belongs to nobody and
# every PostgreSQL program runs as nobody. Connections need the password (scram-sha-256),
# so other local users cannot use the cluster while it runs. The binaries come from
# PG_BIN, else the newest /usr/lib/postgresql/*/bin, else PATH.
set -euo pipefail

cmd=${1:?usage: pg-test-server.sh start|stop|restart|down|up DIR}
dir=${2:?usage: pg-test-server.sh start|stop|restart|down|up DIR}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

bin=${PG_BIN:-}
if [ -z "$bin" ]; then
  bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
  [ -n "$bin" ] || bin=$(dirname "$(command -v initdb || echo /usr/bin/initdb)")
fi
[ -x "$bin/initdb" ] || { echo "pg-test-server: no initdb in $bin (install postgresql)" >&2; exit 1; }

as=()
if [ "$(id -u)" = 0 ]; then as=(setpriv --reuid=nobody --regid=nogroup --clear-groups); fi
run() { "${as[@]}" "$@"; }

cluster() { cat "$dir/cluster" 2>/dev/null || true; }

pgctl() {
  local c
  c=$(cluster)
  run "$bin/pg_ctl" -D "$c/data" -l "$c/log" "$@"
}

start_server() {
  local c
  c=$(cluster)
  # -w waits until the server accepts connections.
  pgctl -w -t 30 -o "-p $(cat "$c/port") -k $c -c listen_addresses=127.0.0.1" start >/dev/null ||
    { echo "pg-test-server: postgres did not start; its log:" >&2; cat "$c/log" >&2; exit 1; }
}

case $cmd in
  start)
    if [ -n "$(cluster)" ] && [ -d "$(cluster)" ]; then "$0" stop "$dir"; fi
    c=$(mktemp -d /tmp/qlmr-pg.XXXXXX)
    chmod 700 "$c"
    echo "$c" >"$dir/cluster"
    password=$(head -c 18 /dev/urandom | base64 | tr '+/' 'xy')
    printf '%s\n' "$password" >"$c/pwfile"
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])' >"$c/port"
    [ ${#as[@]} -eq 0 ] || chown -R nobody:nogroup "$c"
    run "$bin/initdb" -D "$c/data" -U qlmr --pwfile="$c/pwfile" --auth=scram-sha-256 -E UTF8 \
      --locale=C.UTF-8 --no-sync >"$c/initdb.log" 2>&1 ||
      { echo "pg-test-server: initdb failed:" >&2; cat "$c/initdb.log" >&2; exit 1; }
    rm -f "$c/pwfile"
    start_server
    PGPASSWORD=$password run "$bin/createdb" -h "$c" -p "$(cat "$c/port")" -U qlmr qlmr
    (umask 077; echo "postgresql://qlmr:$password@127.0.0.1:$(cat "$c/port")/qlmr" >"$dir/url")
    ;;
  stop)
    c=$(cluster)
    if [ -n "$c" ] && [ -d "$c" ]; then
      pgctl -m fast -w stop >/dev/null 2>&1 || true
      rm -rf "$c"
    fi
    rm -f "$dir/url" "$dir/cluster"
    ;;
  restart)
    pgctl -m fast -w stop >/dev/null
    start_server
    ;;
  down)
    pgctl -m fast -w stop >/dev/null
    ;;
  up)
    start_server
    ;;
  *) echo "usage: pg-test-server.sh start|stop|restart|down|up DIR" >&2; exit 2 ;;
esac
