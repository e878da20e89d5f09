#!/usr/bin/env bash
# The marks server's benchmark: GET /qlmr/marks with 10,000 marks against nginx serving the
# very same bytes as a static file, both on loopback under the same wrk load, and the
# server's 304 path (If-None-Match with the current ETag).
# usage: tools/bench-server.sh WORKDIR   (make bench-server uses build/server-bench)
# WRK_ARGS overrides the load (default: -t2 -c32 -d10s).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mkdir -p "${1:?usage: bench-server.sh WORKDIR}" && cd "$1" && pwd)
load=(${WRK_ARGS:--t2 -c32 -d10s})
marks=10000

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
  "$root/tools/marks-server.sh" stop "$work/server" || true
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
