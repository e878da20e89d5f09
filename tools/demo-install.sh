#!/usr/bin/env bash
# Fills the Wine prefix with the demo set of installed programs, once: a prefix that
# already holds it is left alone. Runs inside tools/with-wine.sh (WINEPREFIX and DISPLAY
# set), as `make run` and `make screenshot` do.
#   usage: tools/demo-install.sh [BUILD_WIN_DIR]     (default: build/win)
set -euo pipefail
win=${1:-build/win}
if [ ! -x "$win/demo_install.exe" ]; then
  echo "demo-install: $win/demo_install.exe is missing; build first" >&2
  exit 1
fi
"$win/wine-exec.sh" "$win/demo_install.exe" --install
