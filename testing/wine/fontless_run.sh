#!/bin/bash
# fontless_run.sh BUILD_DIR PROGRAM [ARGS...]: runs one Windows program of the build under Wine in
# the build's fontless prefix (see wine-run), on the display of the build's test session, with a
# persistent server of its own for the run.
set -u
build=$1
shift
export KORVALEN_FONTLESS_PREFIX=1 WINEPREFIX="$build/wineprefix-fontless" WINEDEBUG=-all
. "$(dirname "$0")/wineserver_of.sh"
server=$(wineserver_of "$build")
"$build/wine-run" cmd /c exit </dev/null >/dev/null 2>&1
"$server" -p </dev/null >/dev/null 2>&1
"$build/wine-run" "$@"
status=$?
"$server" -k </dev/null >/dev/null 2>&1
exit "$status"
