#!/usr/bin/env bash
# Runs a command with Wine set up for this build: a private prefix (never ~/.wine), a
# display, a sandboxed Recycle Bin and a wineserver started before the command.
#
# usage: tools/with-wine.sh [--prefix DIR] [--dpi 96|144] [--own-display] [--keepalive EXE] -- COMMAND...
#   --own-display  use $DISPLAY when it is set (make run); otherwise a private Xvfb
#                  is started and stopped around the command.
#   --keepalive    a program kept running (output detached) for the whole command, so Wine's
#                  desktop process stays up between test processes.
set -euo pipefail

prefix=""
dpi=96
own_display=0
keepalive=""
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix=$2; shift 2 ;;
    --dpi) dpi=$2; shift 2 ;;
    --own-display) own_display=1; shift ;;
    --keepalive) keepalive=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ -n "$prefix" ] || { echo "with-wine: --prefix is required" >&2; exit 2; }
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)

export WINEPREFIX=$prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export XDG_DATA_HOME=$prefix/xdg      # the Recycle Bin lands in $XDG_DATA_HOME/Trash
mkdir -p "$XDG_DATA_HOME"

xvfb_pid=""
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

if [ "$own_display" = 1 ] && [ -n "${DISPLAY:-}" ]; then
  :
else
  # -displayfd picks a free display number and tells us which.
  dfile=$(mktemp)
  Xvfb -displayfd 9 -screen 0 1600x1200x24 -nolisten tcp -noreset 9>"$dfile" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$dfile" ] && break
    sleep 0.05
  done
  num=$(tr -d '[:space:]' <"$dfile")
  rm -f "$dfile"
  [ -n "$num" ] || { echo "with-wine: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=:$num
fi

# A wineserver left over from another display would make later windows fail.
wineserver -k >/dev/null 2>&1 || true

if [ ! -f "$prefix/.quillmore-ready-$dpi" ]; then
  echo "with-wine: setting up the Wine prefix in $prefix (first use only)..." >&2
  wineboot -i </dev/null >/dev/null 2>&1
  wineserver -w
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Microsoft YaHei UI' /t REG_SZ /d 'WenQuanYi Micro Hei' /f >/dev/null 2>&1
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v Tahoma /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f >/dev/null 2>&1
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  wineserver -w
  touch "$prefix/.quillmore-ready-$dpi"
fi

# Start the server with its output detached: Wine's background processes would otherwise
# hold ctest's output pipe open.
wine wineboot </dev/null >/dev/null 2>&1 || true
if [ -n "$keepalive" ] && [ -f "$keepalive" ]; then
  wine "$keepalive" </dev/null >/dev/null 2>&1 &
  # Wait until the desktop it starts is up: a test that opened the first window itself
  # would start the desktop with the test's output pipe and hold ctest up.
  for _ in $(seq 200); do
    pgrep -f 'explorer.exe' >/dev/null 2>&1 && break
    sleep 0.05
  done
fi

set +e
"$@"
rc=$?
set -e
exit $rc
