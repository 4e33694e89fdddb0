#!/bin/bash
# FAT repair benchmark: builds a sparse FAT32 image (8 GiB by default) holding 10,000 files in 500
# folders (mtools), keeps a copy with its boot sectors wiped for the rebuild, formats the image
# again, then runs fat_bench (release build) on it, foremost on the same image as the content-only
# baseline and dd for the plain read time. An image given with --image is used as is (no source
# tree: only times and counts).
#
# Usage: run_fat_bench.sh [--work DIR] [--size GiB] [--image PATH]   (needs dosfstools, mtools, foremost)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
work="$root/build/bench-fat"
size=8
image=""
while [ $# -gt 0 ]; do
  case "$1" in
    --work) work="$2"; shift 2 ;;
    --size) size="$2"; shift 2 ;;
    --image) image="$2"; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
export PATH="$PATH:/usr/sbin:/sbin" MTOOLS_SKIP_CHECK=1 LC_ALL=C
mkdir -p "$work"
build="$work/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang-14 \
  -DCMAKE_CXX_COMPILER=clang++-14 > /dev/null
cmake --build "$build" --target fat_bench > /dev/null
bench="$build/bench/fat/fat_bench"

source=""
wiped=""
if [ -z "$image" ]; then
  image="$work/fat32.img"
  source="$work/source"
  wiped="$work/wiped.img"
  rm -rf "$source" "$image"
  python3 - "$source" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(1)
for d in range(500):
    folder = os.path.join(root, "FOLDER%03d" % d)
    os.makedirs(folder)
    for f in range(20):
        with open(os.path.join(folder, "file %02d of folder %03d.bin" % (f, d)), "wb") as out:
            out.write(rng.randbytes(rng.randint(1, 64 * 1024)))
PY
  truncate -s "${size}G" "$image"
  mkfs.fat -F 32 -n BENCH "$image" > /dev/null
  mcopy -s -m -i "$image" "$source"/* ::/
  cp --sparse=always "$image" "$wiped"
  sector=$(od -An -tu2 -j11 -N2 "$image" | tr -d ' ')
  dd if=/dev/zero of="$wiped" bs="$sector" count=3 conv=notrunc status=none
  dd if=/dev/zero of="$wiped" bs="$sector" seek=6 count=3 conv=notrunc status=none
  mkfs.fat -F 32 -n REFORMATTED "$image" > /dev/null
fi

sync
echo "image: $image ($(du -h --apparent-size "$image" | cut -f1) apparent, $(du -h "$image" | cut -f1) on disk)"
seconds_since() { local ms=$(( ($(date +%s%N) - $1) / 1000000 )); printf '%d.%03d' $((ms / 1000)) $((ms % 1000)); }
start=$(date +%s%N)
dd if="$image" of=/dev/null bs=4M status=none
echo "dd: $(seconds_since "$start") s"
if [ -n "$source" ]; then
  "$bench" --image "$image" --source "$source" --out "$work/unformat" --rebuild "$wiped"
  echo "rebuild: fsck.fat -n exit $(fsck.fat -n "$wiped" > /dev/null 2>&1; echo $?)"
else
  "$bench" --image "$image" --out "$work/unformat"
fi
rm -rf "$work/foremost"
start=$(date +%s%N)
foremost -q -t all -i "$image" -o "$work/foremost" > /dev/null 2>&1 || true
echo "foremost -q: $(seconds_since "$start") s, $(find "$work/foremost" -type f ! -name audit.txt | wc -l) files, $(du -sb "$work/foremost" | cut -f1) bytes"
