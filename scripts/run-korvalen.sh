#!/bin/bash
# Builds Korvalen's deliverables (with the language files) into the build's bin/ folder and runs
# the program under Wine: on the user's display when there is one, else on a private Xvfb
# display, saving a screenshot to build/korvalen-screenshot.png and checking that it shows the
# main window's header and footer.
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
targets=$(cmake --build --preset "$preset" --target help | sed -n 's/^\(Korvalen\|Lumarel\|Velmora\|Strandex\|Tessary\): .*/\1/p')
# Building Korvalen also puts the language files and Lumarel.dll beside it.
cmake --build --preset "$preset" --target $targets
build="build/$preset"
exe="$build/bin/Korvalen.exe"
for dll in Velmora Strandex Tessary; do
  found=$(find "$build" -name "$dll.dll" -not -path "*/bin/*" | head -n 1)
  [ -n "$found" ] && cp "$found" "$build/bin/"
done
if [ -n "${DISPLAY:-}" ]; then
  exec "$build/wine-run" "$exe"
fi
bash testing/wine/session.sh start "$build"
trap 'bash testing/wine/session.sh stop "$build"' EXIT
display=$(cat "$build/wineprefix.display")
DISPLAY=$display KORVALEN_WINE_TIMEOUT=30 "$build/wine-run" "$exe" &
sleep 10
shot=build/korvalen-screenshot.png
DISPLAY=$display import -window root "$shot"
echo "screenshot: $shot"

# The window is centred on the screen: its header and footer colours at their places.
status=0
bash testing/wine/check_main_window.sh "$shot" || status=1
wait || true
[ "$status" = 0 ] && echo "main window shown: header and footer as drawn"
exit "$status"
