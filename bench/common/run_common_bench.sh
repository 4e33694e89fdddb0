#!/bin/bash
# run_common_bench.sh BUILD_DIR [FOLDER...]: Tessary.dll's ReleaseDirectory under Wine on a
# generated tree (FILES files, 10,000 by default, in folders DEPTH levels deep, 8 by default) and
# on a copy of each folder given, beside rm -rf of an identical copy natively; then
# qmx_CheckFilePath calls per second. Prints the figures and the ratio.
set -u
build=$(cd "$1" && pwd)
shift
run=$build/wine-run
tool=$build/bench/common/tessary_bench.exe
[ -x "$tool" ] || { echo "build tessary_bench in $build first"; exit 1; }
files=${FILES:-10000}
depth=${DEPTH:-8}
scratch=$(mktemp -d /tmp/common-bench.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

now() { date +%s.%N; }

# A binary tree of folders DEPTH levels deep with the files dealt out over every folder.
make_tree() {
  python3 - "$1" "$files" "$depth" <<'PY'
import os, sys
root, files, depth = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
folders = [root]
level = [root]
for _ in range(depth):
    level = [os.path.join(p, d) for p in level for d in ("a", "b")]
    folders += level
for p in folders:
    os.makedirs(p, exist_ok=True)
for i in range(files):
    with open(os.path.join(folders[i % len(folders)], "f%05d.txt" % i), "wb") as f:
        f.write(b"x" * (i % 1024))
PY
}

compare() {  # label source
  local label=$1 source=$2 wine_copy=$scratch/wine-copy native_copy=$scratch/native-copy
  cp -a "$source" "$wine_copy"
  cp -a "$source" "$native_copy"
  sync
  local entries
  entries=$(find "$wine_copy" | wc -l)
  echo "$label: $entries entries"
  local line wine_seconds t0 t1 native_seconds
  line=$("$run" "$tool" release "Z:$(echo "$wine_copy" | tr / '\\')" | tr -d '\r')
  echo "  Korvalen (Wine)  $line"
  wine_seconds=$(echo "$line" | sed -n 's/.*, \([0-9.]*\) s$/\1/p')
  [ -e "$wine_copy" ] && echo "  (the folder is still there)"
  t0=$(now); rm -rf "$native_copy"; t1=$(now)
  native_seconds=$(python3 -c "print('%.3f' % ($t1 - $t0))")
  echo "  rm -rf (native)  $native_seconds s"
  python3 -c "w, n = float('${wine_seconds:-0}'), float('$native_seconds'); print('  ratio Wine/native: %.1fx' % (w / n) if n > 0 else '  ratio: n/a')"
  rm -rf "$wine_copy"
}

make_tree "$scratch/tree"
compare "generated tree ($files files, depth $depth)" "$scratch/tree"
for folder in "$@"; do compare "$folder" "$folder"; done
"$run" "$tool" checkpath 3 | tr -d '\r'
