#!/bin/bash
# Builds Korvalen and runs it under Wine: on the user's display when there is one, else on a
# private Xvfb display, saving a screenshot to build/korvalen-screenshot.png.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup-machine.sh
bash scripts/build-deps.sh
# The shipped build is 32-bit; where this machine cannot run 32-bit programs, the x86_64 build
# of the same sources runs instead.
preset=win32
bash testing/wine/wine32-runs.sh || preset=win64
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target Korvalen
build="build/$preset"
exe="$build/bin/Korvalen.exe"
if [ -n "${DISPLAY:-}" ]; then
  exec "$build/wine-run" "$exe"
fi
bash testing/wine/session.sh start "$build"
trap 'bash testing/wine/session.sh stop "$build"' EXIT
DISPLAY=$(cat "$build/wineprefix.display") KORVALEN_WINE_TIMEOUT=30 "$build/wine-run" "$exe" &
sleep 10
DISPLAY=$(cat "$build/wineprefix.display") import -window root build/korvalen-screenshot.png
wait || true
echo "screenshot: build/korvalen-screenshot.png"
