#!/bin/bash
# check_resources.sh WINDRES BINARY VERSION 'NAME=TEXT'... [--xml ID...]: reads the binary's
# resources back (windres decompiles them from the file itself, so the i686 build is checked
# where 32-bit programs cannot run): its version block holds VERSION as file and product version
# and each NAME=TEXT string value; its manifest (1 for a program, 2 for a library) asks for
# asInvoker and Common Controls 6; each ID is an "xml" resource of it.
set -u
windres=$1 binary=$2 version=$3
shift 3
script=$(mktemp)
trap 'rm -f "$script"' EXIT
if ! "$windres" -i "$binary" -O rc >"$script"; then
  echo "cannot read the resources of $binary"
  exit 1
fi
status=0
fail() { echo "$binary: $*"; status=1; }

commas=${version//./, }
for field in FILEVERSION PRODUCTVERSION; do
  grep -qx " $field $commas" "$script" || fail "$field is not $commas"
done
for value in "FileVersion=$version" "ProductVersion=$version"; do
  set -- "$value" "$@"
done
xml=()
while [ $# -gt 0 ]; do
  case $1 in
    --xml) shift; xml=("$@"); break ;;
    *=*) grep -qxF "      VALUE \"${1%%=*}\", \"${1#*=}\"" "$script" || fail "version value ${1%%=*} is not \"${1#*=}\"" ;;
  esac
  shift
done

case $binary in
  *.exe) manifest_id=1 ;;
  *) manifest_id=2 ;;
esac
# The manifest's text with windres's string quoting taken off.
manifest=$(awk -v id="$manifest_id" '$0 == id " 24 /* RT_MANIFEST */" {on=1; next} on && /^END/ {exit} on && /^  "/ {print}' "$script" |
           sed -e 's/^  "//' -e 's/\\n"$//' -e 's/""/"/g')
[ -n "$manifest" ] || fail "no manifest $manifest_id"
grep -q 'requestedExecutionLevel level="asInvoker"' <<<"$manifest" || fail "the manifest does not ask for asInvoker"
grep -q 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' <<<"$manifest" ||
  fail "the manifest does not depend on Common Controls 6"

for id in "${xml[@]}"; do
  grep -qx "$id \"XML\"" "$script" || fail "no xml resource $id"
done
[ "$status" = 0 ] && echo "version $version, manifest and ${#xml[@]} xml resources as expected"
exit "$status"
