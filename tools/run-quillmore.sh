#!/usr/bin/env bash
# Starts Quillmore under Wine and waits until it exits. Run inside tools/with-wine.sh,
# which has set up the prefix, the display and the wineserver (make run does this).
# usage: tools/run-quillmore.sh path/to/Quillmore.exe
set -euo pipefail
exe=${1:?usage: run-quillmore.sh path/to/Quillmore.exe}
# A newcomer's prefix has no installed programs: fill it with the demo set, once.
"$(dirname "$0")/demo-install.sh" "$(dirname "$exe")" >/dev/null
runner=$(dirname "$exe")/wine-exec.sh
[ -x "$runner" ] || runner=wine
# wine returns when the program's process ends.
exec "$runner" "$exe"
