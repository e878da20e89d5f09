#!/usr/bin/env bash
# The marks server's benchmark: GET /qlmr/marks with 10,000 marks against nginx serving the
# very same bytes as a static file, both on loopback under the same wrk load, and the
# server's 304 path (If-None-Match with the current ETag). Then the stores: the same GET on
# one instance with SQLite, one with PostgreSQL and two with PostgreSQL (a PostgreSQL of its
# own, tools/pg-test-server.sh, with its default durability), and signed mark writes per
# second against each while GETs run (tools/bench-writes.py).
# usage: tools/bench-server.sh WORKDIR   (make bench-server uses build/server-bench)
# WRK_ARGS overrides the load (default: -t2 -c32 -d10s); the two instances share it, each
# getting half the threads and connections. WRITE_SECONDS (default 10) and WRITERS
# (default 4) shape the write runs.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mkdir -p "${1:?usage: bench-server.sh WORKDIR}" && cd "$1" && pwd)
load=(${WRK_ARGS:--t2 -c32 -d10s})
marks=10000
write_seconds=${WRITE_SECONDS:-10}
writers=${WRITERS:-4}
# Every instance gets the same administrator password, as instances behind one address must.
QLMR_ADMIN_PASSWORD=$(head -c 12 /dev/urandom | base64 | tr '+/' 'xy')
export QLMR_ADMIN_PASSWORD

# An optimised server of its own: the sanitizer build of build/host would measure ASan.
cmake -S "$root" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQLM_SANITIZE=OFF >/dev/null
cmake --build "$work/build" --target qlmr-server >/dev/null
bin=$work/build/server/qlmr-server

python3 - "$work/seed.json" "$marks" <<'PY'
import json, sys
path, n = sys.argv[1], int(sys.argv[2])
marks = [{"name": f"Program {i:05d} 程序", "publisher": f"Publisher {i % 97} 公司"} for i in range(n)]
json.dump(marks, open(path, "w", encoding="utf-8"), ensure_ascii=False)
PY

ngx=""
cleanup() {
  for d in server pg1 pg2; do "$root/tools/marks-server.sh" stop "$work/$d" || true; done
  "$root/tools/pg-test-server.sh" stop "$work/postgres" || true
  if [ -n "$ngx" ] && [ -f "$ngx/nginx.pid" ]; then kill -QUIT "$(cat "$ngx/nginx.pid")" 2>/dev/null || true; fi
  [ -z "$ngx" ] || { sleep 0.5; rm -rf "$ngx"; }
}
trap cleanup EXIT

# One thread per connection is how cpp-httplib serves keep-alive connections.
url=$("$root/tools/marks-server.sh" start "$work/server" --bin "$bin" --seed "$work/seed.json" \
  --set threads=64 --set access_log=off --set keepalive_max=1000 2>/dev/null)
curl -fsS -D "$work/headers" -o "$work/marks.json" "$url/qlmr/marks"
etag=$(sed -n 's/^[Ee][Tt]ag: *\(.*\)\r$/\1/p' "$work/headers")
count=$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["marks"]))' "$work/marks.json")
[ "$count" = "$marks" ] || { echo "bench-server: the server lists $count marks, not $marks" >&2; exit 1; }

# nginx as an unprivileged process with a prefix of its own; under root it runs as nobody.
ngx=$(mktemp -d /tmp/qlmr-bench-nginx.XXXXXX)
chmod 755 "$ngx"
mkdir -p "$ngx/www/qlmr" "$ngx/tmp"
cp "$work/marks.json" "$ngx/www/qlmr/marks"
nport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat >"$ngx/nginx.conf" <<CONF
worker_processes 2;
pid $ngx/nginx.pid;
error_log $ngx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nodelay on;
  keepalive_requests 1000;
  client_body_temp_path $ngx/tmp/body;
  proxy_temp_path $ngx/tmp/proxy;
  fastcgi_temp_path $ngx/tmp/fastcgi;
  uwsgi_temp_path $ngx/tmp/uwsgi;
  scgi_temp_path $ngx/tmp/scgi;
  server {
    listen 127.0.0.1:$nport;
    location = /qlmr/marks { root $ngx/www; default_type "application/json; charset=utf-8"; }
  }
}
CONF
drop=()
if [ "$(id -u)" = 0 ]; then
  chown -R nobody "$ngx"
  drop=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
"${drop[@]}" nginx -p "$ngx" -c "$ngx/nginx.conf" -e "$ngx/error.log"
for _ in $(seq 50); do curl -fsS -o /dev/null "http://127.0.0.1:$nport/qlmr/marks" 2>/dev/null && break; sleep 0.1; done
cmp -s "$work/marks.json" <(curl -fsS "http://127.0.0.1:$nport/qlmr/marks") ||
  { echo "bench-server: nginx does not serve the same bytes" >&2; exit 1; }

# Requests per second of one wrk run; fails when a reply was not 2xx/3xx or a socket failed.
rps() {
  local out
  out=$(wrk "${load[@]}" "$@")
  if grep -q 'Non-2xx or 3xx' <<<"$out"; then echo "bench-server: error replies: $out" >&2; exit 1; fi
  awk '/^Requests\/sec:/ {print $2}' <<<"$out"
}
server=$(rps "$url/qlmr/marks")
static=$(rps "http://127.0.0.1:$nport/qlmr/marks")
cached=$(rps -H "If-None-Match: $etag" "$url/qlmr/marks")

size=$(stat -c %s "$work/marks.json")
echo "marks server, GET /qlmr/marks with $marks marks ($size bytes), wrk ${load[*]} on loopback"
printf '  qlmr-server   200: %10.0f requests/s\n' "$server"
printf '  nginx static  200: %10.0f requests/s\n' "$static"
printf '  qlmr-server   304: %10.0f requests/s (If-None-Match)\n' "$cached"
awk -v s="$server" -v n="$static" -v c="$cached" 'BEGIN {
  printf "  server/nginx ratio: %.2f (goal >= 0.80: %s)\n", s / n, (s / n >= 0.8 ? "met" : "missed")
  printf "  304 path faster than 200: %s (%.1fx)\n", (c > s ? "yes" : "no"), c / s }'

# Half of the load's threads and connections (at least one each), for each of two instances.
half=()
for a in "${load[@]}"; do
  case $a in
    -t*|-c*) n=${a:2}; half+=("${a:0:2}$(( n / 2 > 0 ? n / 2 : 1 ))") ;;
    *) half+=("$a") ;;
  esac
done
# Requests per second of two wrk runs at once, one per instance, added up.
rps2() {
  local a b
  a=$(mktemp) b=$(mktemp)
  wrk "${half[@]}" "$1/qlmr/marks" >"$a" & local pa=$!
  wrk "${half[@]}" "$2/qlmr/marks" >"$b" & local pb=$!
  wait $pa $pb
  if grep -q 'Non-2xx or 3xx' "$a" "$b"; then echo "bench-server: error replies" >&2; exit 1; fi
  awk '/^Requests\/sec:/ {s += $2} END {print s}' "$a" "$b"
  rm -f "$a" "$b"
}
# Writes per second from the writers while wrk keeps GETs going on every url; prints
# "writes gets".
writes_under_load() {
  local out=() pids=() u
  for u in "$@"; do
    out+=("$(mktemp)")
    wrk -t1 -c8 -d$((write_seconds + 1))s "$u/qlmr/marks" >"${out[-1]}" &
    pids+=($!)
  done
  local w
  w=$(python3 "$root/tools/bench-writes.py" "$QLMR_ADMIN_PASSWORD" "$write_seconds" "$writers" "$@")
  wait "${pids[@]}"
  echo "$w $(awk '/^Requests\/sec:/ {s += $2} END {print s}' "${out[@]}")"
  rm -f "${out[@]}"
}

"$root/tools/pg-test-server.sh" start "$work/postgres"
dburl=$(cat "$work/postgres/url")
pg=(--bin "$bin" --seed "$work/seed.json" --set "database_url=$dburl"
    --set threads=64 --set access_log=off --set keepalive_max=1000)
url1=$("$root/tools/marks-server.sh" start "$work/pg1" "${pg[@]}" 2>/dev/null)
url2=$("$root/tools/marks-server.sh" start "$work/pg2" "${pg[@]}" 2>/dev/null)
for u in "$url1" "$url2"; do
  n=$(curl -fsS "$u/qlmr/marks" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["marks"]))')
  [ "$n" = "$marks" ] || { echo "bench-server: $u lists $n marks, not $marks" >&2; exit 1; }
done

# The machine's other work moves single runs by more than the 10 % looked for: each store is
# measured twice, in turns, and the two runs averaged.
pg1a=$(rps "$url1/qlmr/marks")
pg2=$(rps2 "$url1" "$url2")
sqlite2=$(rps "$url/qlmr/marks")
pg1b=$(rps "$url1/qlmr/marks")
sqlite=$(awk -v a="$server" -v b="$sqlite2" 'BEGIN {print (a + b) / 2}')
pg1=$(awk -v a="$pg1a" -v b="$pg1b" 'BEGIN {print (a + b) / 2}')
read -r w_sqlite g_sqlite <<<"$(writes_under_load "$url")"
read -r w_pg1 g_pg1 <<<"$(writes_under_load "$url1")"
read -r w_pg2 g_pg2 <<<"$(writes_under_load "$url1" "$url2")"

echo
echo "the stores, GET /qlmr/marks with $marks marks, wrk ${load[*]} (two instances: ${half[*]} each)"
printf '  SQLite,     one instance:  %10.0f requests/s (runs: %.0f, %.0f)\n' "$sqlite" "$server" "$sqlite2"
printf '  PostgreSQL, one instance:  %10.0f requests/s (runs: %.0f, %.0f)\n' "$pg1" "$pg1a" "$pg1b"
printf '  PostgreSQL, two instances: %10.0f requests/s (both added)\n' "$pg2"
awk -v s="$sqlite" -v p="$pg1" 'BEGIN { d = (p > s ? p - s : s - p) / s * 100
  printf "  PostgreSQL against SQLite, one instance: %+.1f%% (goal within 10%%: %s)\n", (p - s) / s * 100, (d <= 10 ? "met" : "missed") }'
echo "signed writes (mark, then unmark) per second, $writers writers for ${write_seconds}s, while wrk -t1 -c8 GETs each instance"
printf '  SQLite,     one instance:  %8.1f writes/s (GETs meanwhile: %8.0f/s)\n' "$w_sqlite" "$g_sqlite"
printf '  PostgreSQL, one instance:  %8.1f writes/s (GETs meanwhile: %8.0f/s)\n' "$w_pg1" "$g_pg1"
printf '  PostgreSQL, two instances: %8.1f writes/s (GETs meanwhile: %8.0f/s)\n' "$w_pg2" "$g_pg2"
