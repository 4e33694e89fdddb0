#!/bin/bash
# check_exports.sh OBJDUMP BINARY NAME...: the binary's export name table holds exactly the
# names given, undecorated. Read from the file itself, so it runs wherever the binary was built.
set -u
objdump=$1 binary=$2
shift 2
expected=$(printf '%s\n' "$@" | sort)
actual=$("$objdump" -p "$binary" | awk '/\[Ordinal\/Name Pointer\] Table/{on=1; next} on && /^\t\[/{print $NF; next} on && !/^\t/{on=0}' | sort)
if [ "$expected" != "$actual" ]; then
  echo "export table of $binary differs from the expected names:"
  diff <(echo "$expected") <(echo "$actual")
  exit 1
fi
echo "$(echo "$actual" | wc -l) exports as expected"
