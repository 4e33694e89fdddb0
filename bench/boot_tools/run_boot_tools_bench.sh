#!/bin/bash
# NTFS boot-sector tools benchmark: makes sparse 1 and 16 GiB NTFS images with mkntfs (or takes
# --image PATH), runs boot_tools_bench (release build) on each and dd for the plain read time of
# the whole image. No Debian tool rebuilds these sectors (ntfsfix only checks), so dd is the
# baseline: the search should read within 2x of dd's rate.
#
# Usage: run_boot_tools_bench.sh [--work DIR] [--image PATH [--sector-size N]]   (needs ntfs-3g)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
work="$root/build/bench-boot-tools"
images=()
sector_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --work) work="$2"; shift 2 ;;
    --image) images+=("$2"); shift 2 ;;
    --sector-size) sector_args=(--sector-size "$2"); shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
export PATH="$PATH:/usr/sbin:/sbin" LC_ALL=C
mkdir -p "$work"
build="$work/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang-14 \
  -DCMAKE_CXX_COMPILER=clang++-14 > /dev/null
cmake --build "$build" --target boot_tools_bench > /dev/null
bench="$build/bench/boot_tools/boot_tools_bench"

if [ ${#images[@]} -eq 0 ]; then
  for gib in 1 16; do
    image="$work/ntfs_${gib}g.img"
    rm -f "$image"
    truncate -s "${gib}G" "$image"
    mkntfs -F -Q -q -L BENCH "$image" > /dev/null 2>&1
    images+=("$image")
  done
fi

seconds_since() { local ms=$(( ($(date +%s%N) - $1) / 1000000 )); printf '%d.%03d' $((ms / 1000)) $((ms % 1000)); }
for image in "${images[@]}"; do
  sync
  bytes=$(stat -c %s "$image")
  start=$(date +%s%N)
  dd if="$image" of=/dev/null bs=4M status=none
  took=$(seconds_since "$start")
  echo "dd: $took s over $bytes bytes ($(awk -v b="$bytes" -v s="$took" 'BEGIN { printf "%.1f", (s > 0 ? b / 1e6 / s : 0) }') MB/s)"
  "$bench" --image "$image" "${sector_args[@]}"
done
