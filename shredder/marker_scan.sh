#!/bin/bash
# marker_scan.sh WINE_RUN SHRED_TOOL WINEPREFIX SCRATCH: shreds a file of a unique marker on an
# NTFS image (ntfs-3g) and a FAT16 image (fusefat) mounted through FUSE and reached from Wine as
# drive X:, then scans each unmounted image's raw bytes: the marker must be gone. On NTFS a hard
# link to the file must read back as zeros. Skipped (77) where FUSE mounts are not possible.
# First, on the host's file system: links to a folder outside what is shredded or deleted leave
# that folder and its files untouched.
set -u
run=$1 tool=$2 prefix=$3 work=$4
rm -rf "$work"
mkdir -p "$work/outside/empty" "$work/tree/inner"
echo outside > "$work/outside/f.txt"
echo inside > "$work/tree/inner/g.txt"
ln -s "$work/outside" "$work/tree/folderlink"
ln -s "$work/outside/f.txt" "$work/filelink.txt"
win() { echo "Z:$1" | tr / '\\'; }
if "$run" "$tool" "$(win "$work/filelink.txt")"; then
  echo "FAIL: a link to a file was shredded"
  exit 1
fi
"$run" "$tool" --delete "$(win "$work/tree")" && { echo "FAIL: a folder holding a link was reported deleted"; exit 1; }
if [ "$(cat "$work/outside/f.txt")" != outside ] || [ ! -d "$work/outside/empty" ] || [ -e "$work/tree/inner" ]; then
  echo "FAIL: the links test touched the outside folder, or left the inside one"
  exit 1
fi
echo "links: the outside folder is untouched"
if [ ! -c /dev/fuse ] || ! command -v ntfs-3g >/dev/null || ! command -v fusefat >/dev/null; then
  echo "SKIPPED: no /dev/fuse, ntfs-3g or fusefat here"
  exit 77
fi
drive="$prefix/dosdevices/x:"
mounted=""
cleanup() {
  [ -n "$mounted" ] && fusermount -u "$mounted" 2>/dev/null
  rm -f "$drive"
}
trap cleanup EXIT
status=0
for fs in ntfs fat; do
  img=$work/$fs.img mnt=$work/$fs.mnt
  mkdir -p "$mnt"
  truncate -s 32M "$img"
  if [ $fs = ntfs ]; then
    mkntfs -F -Q -q "$img" || exit 1
    ntfs-3g "$img" "$mnt" || { echo "SKIPPED: ntfs-3g cannot mount here"; exit 77; }
  else
    mkfs.fat -F 16 "$img" >/dev/null || exit 1
    fusefat -o rw+ "$img" "$mnt" || { echo "SKIPPED: fusefat cannot mount here"; exit 77; }
  fi
  mounted=$mnt
  marker="KORVALEN-MARKER-$fs-$(od -An -tx1 -N8 /dev/urandom | tr -d ' \n')"
  # 300 KiB of markers: more than one cluster run, not a multiple of any cluster size.
  for _ in $(seq 1 10000); do printf '%s' "$marker"; done | head -c 307203 > "$mnt/secret.bin"
  [ $fs = ntfs ] && ln "$mnt/secret.bin" "$mnt/hard.bin"
  sync
  ln -sfn "$mnt" "$drive"
  if ! "$run" "$tool" 'X:\secret.bin'; then
    echo "FAIL: $fs: the shred tool reported a failure"
    status=1
  fi
  [ -e "$mnt/secret.bin" ] && { echo "FAIL: $fs: the file is still there"; status=1; }
  ls "$mnt"
  if [ $fs = ntfs ]; then
    if [ "$(tr -d '\0' < "$mnt/hard.bin" | wc -c)" != 0 ] || [ "$(wc -c < "$mnt/hard.bin")" != 307203 ]; then
      echo "FAIL: ntfs: the hard link does not read as zeros"
      status=1
    fi
    rm -f "$mnt/hard.bin"
  fi
  rm -f "$drive"
  fusermount -u "$mnt" || { echo "FAIL: $fs: cannot unmount"; exit 1; }
  mounted=""
  if grep -a -q -F "$marker" "$img"; then
    echo "FAIL: $fs: the marker is still in the image's raw bytes"
    status=1
  else
    echo "$fs: no marker left in the image"
  fi
done
exit $status
