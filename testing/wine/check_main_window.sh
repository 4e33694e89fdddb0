#!/bin/bash
# Checks a screenshot of the whole screen for Korvalen's main window, centred: its header and
# footer colours at their places. Usage: check_main_window.sh SCREENSHOT
set -eu
shot=$1
read -r width height < <(identify -format '%w %h\n' "$shot")
left=$(( (width - 800 + 1) / 2 )) top=$(( (height - 563 + 1) / 2 ))
pixel() { convert "$shot" -crop "1x1+$(( left + $1 ))+$(( top + $2 ))" -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}'; }
status=0
for check in "400 50 #1F4E79 header" "400 550 #E9EDF2 footer" "2 0 #3A6E9E header-edge"; do
  set -- $check
  got=$(pixel "$1" "$2")
  if [ "$got" != "$3" ]; then
    echo "main window's $4 at ($1,$2): $got, expected $3" >&2
    status=1
  fi
done
exit "$status"
