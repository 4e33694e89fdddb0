#!/bin/bash
# check_exports.sh OBJDUMP DLL DEF: the DLL's export name table must equal the names listed under
# EXPORTS in the .def file, no more and no fewer, undecorated.
set -eu
objdump=$1 dll=$2 def=$3
expected=$(sed -n '/^EXPORTS/,$p' "$def" | sed '1d' | awk 'NF {print $1}' | sort)
actual=$("$objdump" -p "$dll" |
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*\([^[:space:]]*\).*/\1/p' | sort)
if [ "$expected" != "$actual" ]; then
  echo "export names differ from $def:"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
echo "$(echo "$actual" | wc -l) exports match"
