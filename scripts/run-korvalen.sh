#!/bin/bash
# Builds Korvalen's five deliverables (stripped, their debug information in bin/.debug) with the
# language files into the build's bin/ folder and runs the program under Wine. On the user's
# display it runs until the user closes it. Without a display it runs on a private Xvfb display,
# shows each page the system ships through the main window's own request message, saves a
# screenshot of the main window and of each page under build/screenshots/ and checks each.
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
cmake --build --preset "$preset" --target Korvalen Lumarel Velmora Strandex Tessary korvalen_request
build="build/$preset"
exe="$build/bin/Korvalen.exe"
if [ -n "${DISPLAY:-}" ]; then
  KORVALEN_WINE_TIMEOUT=0 exec "$build/wine-run" "$exe"
fi

bash testing/wine/session.sh start "$build"
trap 'bash testing/wine/session.sh stop "$build"' EXIT
display=$(cat "$build/wineprefix.display")
export DISPLAY=$display
request() { "$build/wine-run" "$build/shell/korvalen_request.exe" "$@" | tr -d '\r'; }
shots=build/screenshots
mkdir -p "$shots"
# A screenshot of the screen's rectangle "left top right bottom", and the rectangle's corner.
shoot() {
  local name=$1 left top right bottom
  read -r left top right bottom <<<"$2"
  import -window root -crop "$((right - left))x$((bottom - top))+$left+$top" +repage "$shots/$name.png"
  echo "screenshot: $shots/$name.png"
}

"$build/wine-run" "$exe" &
status=0
if main=$(request main); then
  shoot korvalen-main "$main"
  # The main window's header and footer (its body stays empty without Home.dll).
  bash testing/wine/check_pixels.sh "$shots/korvalen-main.png" 0 0 \
    "400 50 #1F4E79 header" "400 550 #E9EDF2 footer" "2 0 #3A6E9E header edge" || status=1
  # Each page's list header and list, drawn by the page itself at the layout's places.
  for page in "106 CStrandexDlg shredder 102" "107 CVelmoraDlg defragmenter 77"; do
    set -- $page
    if view=$(request page "$1" "$2"); then
      shoot "korvalen-$3" "$view"
      bash testing/wine/check_pixels.sh "$shots/korvalen-$3.png" 0 0 "400 $4 #323232 list header" || status=1
    else
      status=1
    fi
  done
  request close >/dev/null || true
else
  echo "Korvalen's main window did not show" >&2
  status=1
fi
wait || true
[ "$status" = 0 ] && echo "main window and pages shown as drawn"
exit "$status"
