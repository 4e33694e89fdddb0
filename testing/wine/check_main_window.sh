#!/bin/bash
# Checks a screenshot of the whole screen for Korvalen's main window, centred: its header and
# footer colours at their places. Usage: check_main_window.sh SCREENSHOT
set -eu
shot=$1
read -r width height < <(identify -format '%w %h\n' "$shot")
exec bash "$(dirname "$0")/check_pixels.sh" "$shot" $(( (width - 800 + 1) / 2 )) $(( (height - 563 + 1) / 2 )) \
  "400 50 #1F4E79 header" "400 550 #E9EDF2 footer" "2 0 #3A6E9E header edge"
