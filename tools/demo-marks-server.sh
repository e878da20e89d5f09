#!/usr/bin/env bash
# Starts the demo marks server for make run and make screenshot: 127.0.0.1:8787, a fresh
# database holding the demo junk marks, and a demo administrator password. The password is
# QLMR_ADMIN_PASSWORD when set, else the one kept in DIR.password from an earlier run, else a
# new random one; it is printed, and its SHA-256 digest is the only thing written to stdout,
# for building Quillmore with it. Nothing secret is committed anywhere.
# usage: tools/demo-marks-server.sh DIR SERVER_BIN
set -euo pipefail
dir=${1:?usage: demo-marks-server.sh DIR SERVER_BIN}
bin=${2:?usage: demo-marks-server.sh DIR SERVER_BIN}
root=$(cd "$(dirname "$0")/.." && pwd)
pwfile=$dir.password

password=${QLMR_ADMIN_PASSWORD:-}
if [ -z "$password" ] && [ -s "$pwfile" ]; then password=$(cat "$pwfile"); fi
if [ -z "$password" ]; then
  raw=$(head -c 1024 /dev/urandom | LC_ALL=C tr -dc 'abcdefghjkmnpqrstuvwxyz23456789')
  password="${raw:0:4}-${raw:4:4}-${raw:8:4}-${raw:12:4}"
fi
mkdir -p "$(dirname "$pwfile")"
(umask 077 && printf '%s' "$password" >"$pwfile")

"$root/tools/marks-server.sh" stop "$dir"
QLMR_ADMIN_PASSWORD=$password "$root/tools/marks-server.sh" start "$dir" --port 8787 \
  --seed "$root/server/demo-marks.json" --bin "$bin" >/dev/null
echo "marks server: $(cat "$dir/url") with the demo junk marks; administrator password: $password" >&2
printf '%s' "$password" | sha256sum | cut -c1-64
