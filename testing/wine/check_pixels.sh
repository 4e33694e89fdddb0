#!/bin/bash
# check_pixels.sh SCREENSHOT LEFT TOP 'X Y #RRGGBB what'...: each pixel at (LEFT + X, TOP + Y) of
# the screenshot has its colour; says which do not.
set -eu
shot=$1 left=$2 top=$3
shift 3
status=0
for check in "$@"; do
  set -- $check
  x=$(( left + $1 )) y=$(( top + $2 ))
  got=$(convert "$shot" -crop "1x1+$x+$y" -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}')
  if [ "$got" != "$3" ]; then
    echo "$(basename "$shot"): ${*:4} at ($1,$2): $got, expected $3" >&2
    status=1
  fi
done
exit "$status"
