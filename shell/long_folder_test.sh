#!/bin/bash
# The program started from a folder past MAX_PATH whose names lie outside the ANSI code page: the
# Home stand-in is loaded from that folder and the main window shows. Wine starts a program at
# such a path only from the Unix side, so this runs as a script. Usage: long_folder_test.sh BUILD
set -u
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
base=$(mktemp -d "$build/long-folder.XXXXXX")
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$base"
}
trap cleanup EXIT
folder="$base/日本語 Δια été"
segment=$(printf 'ø%.0s' $(seq 1 50))
for _ in 1 2 3 4 5; do folder="$folder/$segment"; done
mkdir -p "$folder"
cp "$build/bin/Korvalen.exe" "$build/bin/Lumarel.dll" "$folder/"
cp -r "$build/bin/languages" "$folder/"
cp "$build/standins/standin_module.dll" "$folder/Home.dll"
cp "$build/standins/standin_resources.dll" "$folder/Resource.dll"
windows_path=$(printf 'Z:%s' "$folder/Korvalen.exe" | tr / '\\')
echo "program path: ${#windows_path} characters"
[ "${#windows_path}" -gt 260 ] || { echo "the path is not past MAX_PATH" >&2; exit 1; }

KORVALEN_WINE_TIMEOUT=60 "$build/wine-run" "$folder/Korvalen.exe" </dev/null >/dev/null 2>&1 &
pid=$!
for _ in $(seq 1 300); do
  grep -q "^Home.dll CreatePanel" "$folder/modules.log" 2>/dev/null && break
  sleep 0.1
done
if ! grep -q "^Home.dll CreatePanel" "$folder/modules.log" 2>/dev/null; then
  echo "Home.dll was not loaded from the long folder" >&2
  exit 1
fi
# The window shows some time after the module loaded: look until it does, within a limit that
# only catches a program that never shows it.
shot="$base/shot.png"
for _ in $(seq 1 60); do
  DISPLAY=$(cat "$build/wineprefix.display") import -window root "$shot"
  bash "$root/testing/wine/check_main_window.sh" "$shot" 2>/dev/null && break
  sleep 0.5
done
bash "$root/testing/wine/check_main_window.sh" "$shot" && echo "main window shown"
