#!/bin/bash
# The NTFS undelete benchmark's image: bash make_ntfs_bench_image.sh OUT_BASE [MiB] [FILES]
# [FOLDERS] [CHURN]. mkntfs makes OUT_BASE.img, the ntfs-3g driver writes FILES files of 0 to
# 256 KiB (sizes spread evenly over their powers of two, as real folders hold far more small
# files than large ones; 20,000 such files fill about 420 MB) into FOLDERS nested folders, half
# of them are deleted, then CHURN new files are
# written over the freed space and deleted again. OUT_BASE.truth holds one line per planted
# file ("state<TAB>listed path<TAB>source"; churned files may have lost clusters) and
# OUT_BASE.src the sources. Needs root and /dev/fuse.
set -euo pipefail
exec < /dev/null
base="$1" mib="${2:-1024}" files="${3:-20000}" folders="${4:-250}" churn="${CHURN:-${5:-0}}"
export PATH="$PATH:/usr/sbin:/sbin" LC_ALL=C.UTF-8
rm -rf "$base.img" "$base.truth" "$base.src"
truncate -s "${mib}M" "$base.img"
mkntfs -F -f -q "$base.img" > /dev/null 2>&1
mnt="$(mktemp -d)"
trap 'umount "$mnt" 2> /dev/null || true; rmdir "$mnt"' EXIT
mkdir -p "$base.src"
src="$(cd "$base.src" && pwd)"
# Folders nest five deep: d0/d1/.../d4, then the next chain.
folder_of() { local i=$(($1 % folders)) path=""; for _ in 0 1 2 3 4; do path="$path/d$i"; i=$((i / 5)); done; echo "$path"; }
python3 - "$src" "$files" "$folders" << 'PY'
import os, random, sys
src, files, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(1)
for n in range(files):
    i, path = n % folders, ""
    for _ in range(5):
        path += "/d%d" % i
        i //= 5
    os.makedirs(src + path, exist_ok=True)
    with open("%s%s/f%d.bin" % (src, path, n), "wb") as f:
        f.write(rng.randbytes(int(2 ** rng.uniform(0, 18)) - 1))
PY
ntfs-3g "$base.img" "$mnt"
cp -r "$src"/. "$mnt"/
umount "$mnt"
ntfs-3g "$base.img" "$mnt"
for n in $(seq 0 "$files"); do
  [ "$n" -lt "$files" ] || break
  path="$(folder_of "$n")/f$n.bin"
  if [ $((n % 2)) -eq 1 ]; then
    rm "$mnt$path"
    printf 'deleted\t%s\t%s\n' "$path" "$path" >> "$base.truth"
  else
    printf 'live\t%s\t%s\n' "$path" "$path" >> "$base.truth"
  fi
done
umount "$mnt"
if [ "$churn" -gt 0 ]; then
  ntfs-3g "$base.img" "$mnt"
  mkdir "$mnt/churn"
  for n in $(seq 1 "$churn"); do head -c $((RANDOM * 8)) /dev/urandom > "$mnt/churn/c$n"; done
  umount "$mnt"
  ntfs-3g "$base.img" "$mnt"
  rm -rf "$mnt/churn"
  umount "$mnt"
  # Any deleted file may now have lost clusters to the churn.
  sed -i 's/^deleted\t/churned\t/' "$base.truth"
fi
