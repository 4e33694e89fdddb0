#!/bin/bash
# check_exports.sh OBJDUMP BINARY DEF: the binary exports exactly the names the .def file lists
# (the public name of "alias = internal" lines), undecorated.
set -u
objdump=$1 binary=$2 def=$3
expected=$(sed -n 's/^[[:space:]]\+\([A-Za-z_@0-9]\+\).*/\1/p' "$def" | sort)
actual=$("$objdump" -p "$binary" | awk '/\[Ordinal\/Name Pointer\] Table/{on=1; next} on && /^\t\[/{print $NF; next} on && !/^\t/{on=0}' | sort)
if [ "$expected" != "$actual" ]; then
  echo "export table of $binary differs from $def:"
  diff <(echo "$expected") <(echo "$actual")
  exit 1
fi
echo "$(echo "$actual" | wc -l) exports as listed"
