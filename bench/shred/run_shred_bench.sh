#!/bin/bash
# run_shred_bench.sh BUILD_DIR [FOLDER...]: the shredder's MB/s and files/s under Wine, beside
# GNU shred -n 3 -z -u natively and dd of zeros with conv=notrunc,fsync (one overwrite: the write
# bound). Runs in a scratch folder of the host file system, on an NTFS image mounted with ntfs-3g
# when FUSE works here, and in every folder given. SIZES="bytes:count ..." chooses the files.
set -u
build=$(cd "$1" && pwd)
shift
run=$build/wine-run
tool=$build/shredder/shred_tool.exe
[ -x "$tool" ] || { echo "build shred_tool in $build first"; exit 1; }
sizes=${SIZES:-"4096:500 1048576:50 67108864:4 1073741824:1"}
scratch=$(mktemp -d /tmp/shred-bench.XXXXXX)
mounted=""
trap '[ -n "$mounted" ] && fusermount -u "$mounted"; rm -rf "$scratch"' EXIT

make_files() {  # folder bytes count
  for i in $(seq 1 "$3"); do head -c "$2" /dev/urandom > "$1/f$i.bin"; done
  sync
}
seconds() { python3 -c 'import sys; print(float(sys.argv[2]) - float(sys.argv[1]))' "$1" "$2"; }
now() { date +%s.%N; }
report() {  # label bytes count seconds
  python3 -c 'import sys; l,b,c,s=sys.argv[1],int(sys.argv[2]),int(sys.argv[3]),float(sys.argv[4]); print("  %-22s %10.1f MB/s %10.1f files/s  (%.2f s)" % (l, b*c/1e6/s, c/s, s))' "$@"
}

bench_folder() {
  local folder=$1
  echo "$folder"
  for entry in $sizes; do
    local bytes=${entry%%:*} count=${entry##*:} dir=$folder/bench-$$ t0 t1
    echo " $count files of $bytes bytes"
    mkdir -p "$dir"
    make_files "$dir" "$bytes" "$count"
    local paths=()
    for f in "$dir"/*.bin; do paths+=("Z:$(echo "$f" | tr / '\\')"); done
    t0=$(now); "$run" "$tool" "${paths[@]}" || echo "  (the shredder refused or failed some files)"; t1=$(now)
    report "Korvalen (Wine)" "$bytes" "$count" "$(seconds "$t0" "$t1")"
    make_files "$dir" "$bytes" "$count"
    t0=$(now); shred -n 3 -z -u "$dir"/*.bin; t1=$(now)
    report "shred -n 3 -z -u" "$bytes" "$count" "$(seconds "$t0" "$t1")"
    make_files "$dir" "$bytes" "$count"
    t0=$(now)
    for f in "$dir"/*.bin; do dd if=/dev/zero of="$f" bs=1M count="$(( (bytes + 1048575) / 1048576 ))" \
                                iflag=count_bytes conv=notrunc,fsync status=none; done
    t1=$(now)
    report "dd zeros, fsync" "$bytes" "$count" "$(seconds "$t0" "$t1")"
    rm -rf "$dir"
  done
}

bench_folder "$scratch"
if [ -c /dev/fuse ] && command -v ntfs-3g >/dev/null && command -v mkntfs >/dev/null; then
  truncate -s 3G "$scratch/ntfs.img"
  mkntfs -F -Q -q "$scratch/ntfs.img"
  mkdir -p "$scratch/ntfs"
  ntfs-3g "$scratch/ntfs.img" "$scratch/ntfs" && mounted=$scratch/ntfs && bench_folder "$scratch/ntfs"
else
  echo "(no FUSE here: the ntfs-3g figures are left out)"
fi
for folder in "$@"; do bench_folder "$folder"; done
