#!/usr/bin/env bash
# Installs what building and testing Quillmore needs on Debian 12, and nothing when
# everything is already there. --fuzz adds clang and libFuzzer for `make fuzz`.
set -euo pipefail

fuzz=0
for arg in "$@"; do
  case $arg in
    --fuzz) fuzz=1 ;;
    *) echo "usage: $0 [--fuzz]" >&2; exit 2 ;;
  esac
done

need=()
have_cmd() { command -v "$1" >/dev/null 2>&1; }
have_file() { [ -e "$1" ]; }

have_cmd x86_64-w64-mingw32-g++-posix || need+=(g++-mingw-w64-x86-64-posix)
have_cmd x86_64-w64-mingw32-windres || need+=(binutils-mingw-w64-x86-64)
have_cmd wine || need+=(wine)
have_file /usr/lib/wine/wine64 || need+=(wine64)
have_cmd Xvfb || need+=(xvfb)
have_cmd xauth || need+=(xauth)
have_file /usr/share/fonts/truetype/wqy/wqy-microhei.ttc || need+=(fonts-wqy-microhei)
have_cmd cmake || need+=(cmake)
have_cmd ninja || need+=(ninja-build)
have_cmd g++ || need+=(g++)
have_cmd python3 || need+=(python3)
have_file /usr/src/googletest/CMakeLists.txt || need+=(googletest)
have_file /usr/include/gtest/gtest.h || need+=(libgtest-dev)
have_file /usr/share/unicode/UnicodeData.txt || need+=(unicode-data)
have_file /usr/include/nlohmann/json.hpp || need+=(nlohmann-json3-dev)
have_file /usr/include/openssl/sha.h || need+=(libssl-dev)
have_cmd file || need+=(file)
have_cmd pgrep || need+=(procps)
have_cmd x86_64-w64-mingw32-objdump || need+=(binutils-mingw-w64-x86-64)
# The marks server: HTTP, SQLite, argon2; curl for tools/marks-server.sh; its benchmark
# compares it with nginx under wrk.
have_file /usr/include/httplib.h || need+=(libcpp-httplib-dev)
have_file /usr/include/argon2.h || need+=(libargon2-dev)
have_file /usr/include/sqlite3.h || need+=(libsqlite3-dev)
have_cmd curl || need+=(curl)
have_cmd wrk || need+=(wrk)
{ have_cmd nginx || have_file /usr/sbin/nginx; } || need+=(nginx-light)
have_cmd pkg-config || need+=(pkg-config)
# Its PostgreSQL store: libpq to build; initdb, pg_ctl and postgres for the tests, which start
# a server of their own (tools/pg-test-server.sh).
have_file /usr/include/postgresql/libpq-fe.h || need+=(libpq-dev)
compgen -G '/usr/lib/postgresql/*/bin/initdb' >/dev/null || need+=(postgresql)
# xwininfo finds the window to photograph.
have_cmd xwininfo || need+=(x11-utils)
# ImageMagick's import/convert for screenshots; the machine may carry a stand-in convert.
{ have_file /usr/bin/import && have_file /usr/bin/convert; } || need+=(imagemagick)
# make fuzz: clang 14 with its sanitizer and libFuzzer runtimes, and llvm-symbolizer for
# readable reports.
if [ $fuzz = 1 ]; then
  have_cmd clang++-14 || need+=(clang-14)
  compgen -G '/usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a' >/dev/null || need+=(libclang-rt-14-dev)
  have_cmd llvm-symbolizer-14 || need+=(llvm-14)
fi

if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  SUDO=""
  [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO apt-get update -q >/dev/null
  $SUDO apt-get install -y -q --no-install-recommends "${need[@]}" >/dev/null
fi
