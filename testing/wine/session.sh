#!/bin/bash
# session.sh start|stop BUILD_DIR: a private Xvfb display and a persistent wineserver for one
# Windows build's tests, so each Wine process starts in milliseconds and windows can be made.
set -u
cmd=$1 build=$(cd "$2" && pwd)
prefix="$build/wineprefix"
export WINEPREFIX="$prefix" WINEDEBUG=-all
. "$(dirname "$0")/wineserver_of.sh"

case "$cmd" in
  start)
    mkdir -p "$build"
    if [ -z "${DISPLAY:-}" ]; then
      for n in $(seq 90 140); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
        Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
        echo $! >"$build/xvfb.pid"
        echo ":$n" >"$prefix.display"
        for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
        break
      done
    else
      echo "$DISPLAY" >"$prefix.display"
    fi
    # The first run makes the prefix; then one persistent server with detached descriptors
    # serves every test process.
    "$build/wine-run" cmd /c exit </dev/null >/dev/null 2>&1
    server=$(wineserver_of "$build")
    "$server" -k </dev/null >/dev/null 2>&1
    "$server" -p </dev/null >/dev/null 2>&1
    "$build/wine-run" cmd /c exit </dev/null >/dev/null 2>&1
    ;;
  stop)
    "$(wineserver_of "$build")" -k </dev/null >/dev/null 2>&1
    if [ -f "$build/xvfb.pid" ]; then
      kill "$(cat "$build/xvfb.pid")" 2>/dev/null
      rm -f "$build/xvfb.pid" "$prefix.display"
    fi
    ;;
esac
exit 0
