#!/usr/bin/env bash
# Starts Quillmore (or another program of the build), waits for a window with the given
# caption, photographs it and closes the program again. Run inside tools/with-wine.sh
# (make screenshot does this for 96 and 144 DPI).
# usage: tools/screenshot.sh path/to/Quillmore.exe OUT.png [CAPTION [ARGS...]]
#   CAPTION defaults to the main window's; ARGS go to the program.
set -euo pipefail
exe=${1:?usage: screenshot.sh EXE OUT.png [CAPTION [ARGS...]]}
out=${2:?usage: screenshot.sh EXE OUT.png [CAPTION [ARGS...]]}
title=${3:-"Quillmore v1.2.4"}  # the caption of the "QuillmoreNative" main window
shift $(( $# < 3 ? $# : 3 ))
[ -n "${DISPLAY:-}" ] || { echo "screenshot: DISPLAY is not set; run through tools/with-wine.sh" >&2; exit 2; }

# A newcomer's prefix has no installed programs: fill it with the demo set, once.
"$(dirname "$0")/demo-install.sh" "$(dirname "$exe")" >/dev/null
runner=$(dirname "$exe")/wine-exec.sh
[ -x "$runner" ] || runner=wine
"$runner" "$exe" "$@" </dev/null >/dev/null 2>&1 &
pid=$!
# Close Quillmore however this script ends (wine ends with the Windows process).
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT

# Wine gives each top-level window an X window carrying its caption. Prints its geometry
# once it is mapped.
geometryOf() {
  local info x y w h state
  info=$(xwininfo -name "$1" 2>/dev/null) || return 1
  x=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$info")
  y=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$info")
  w=$(awk '/^ *Width:/ {print $2}' <<<"$info")
  h=$(awk '/^ *Height:/ {print $2}' <<<"$info")
  state=$(awk '/Map State:/ {print $3}' <<<"$info")
  [ "$state" = IsViewable ] && [ "${w:-0}" -gt 1 ] || return 1
  echo "${w}x${h}+${x}+${y}"
}

geometry=""
for _ in $(seq 300); do
  geometry=$(geometryOf "$title") && break
  geometry=""
  kill -0 "$pid" 2>/dev/null || { echo "screenshot: Quillmore exited before showing its window" >&2; exit 1; }
  sleep 0.1
done
[ -n "$geometry" ] || { echo "screenshot: no \"$title\" window appeared" >&2; exit 1; }

sleep 2  # let the first paint (and a quick first scan) finish
# Read again: a dialog is shown first and centred after, so where it first appeared is not
# where it stays.
geometry=$(geometryOf "$title") || { echo "screenshot: the \"$title\" window went away" >&2; exit 1; }
mkdir -p "$(dirname "$out")"
# The machine's own convert may be a stand-in; ImageMagick's real tools live in /usr/bin.
/usr/bin/import -window root -crop "$geometry" +repage "$out"
echo "$out ($geometry)"
