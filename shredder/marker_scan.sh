#!/bin/bash
# marker_scan.sh WINE_RUN SHRED_TOOL WINEPREFIX SCRATCH: shreds files of unique markers on an NTFS
# image (ntfs-3g) and a FAT16 image (fusefat) mounted through FUSE and reached from Wine as drive
# X:, one shred_tool run a file, then scans each unmounted image's raw bytes. A file the tool
# reports shredded must be gone and no byte run of its marker left anywhere in the image; a file
# with a hard link must be reported with its other names and left as it was. Skipped (77) where
# FUSE mounts are not possible.
# First, on the host's file system: links to a folder outside what is shredded or deleted leave
# that folder and its files untouched.
set -u
run=$1 tool=$2 prefix=$3 work=$4
export LC_ALL=C.UTF-8  # Wine takes the Unicode name from the command line as UTF-8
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

# The files: name, size, and what stays in the image besides. Sizes: within one 2 KiB FAT
# cluster (fusefat loses mapped writes to such files), exactly 1 KiB, an odd size over two
# clusters, 300 KiB, and 64 MiB and 3,000 bytes (two mapping views). The slack file is 4,100
# bytes with 400 bytes of an earlier, longer version past its end in its last cluster (within
# what both drivers report as its allocation); the Unicode name is made on FAT with mtools, as
# fusefat cannot make such names.
unicode='Ünïcødé-文件.bin'
names=(tiny.bin kib.bin odd.bin mid.bin big.bin slack.bin "$unicode" linked.bin)
sizes=(200 1024 3000 307200 67111864 4100 1500 3000)
slack_case=5 slack_bytes=400 linked_case=7

drive="$prefix/dosdevices/x:"
mounted=""
cleanup() {
  [ -n "$mounted" ] && fusermount -u "$mounted" 2>/dev/null
  rm -f "$drive"
}
trap cleanup EXIT
marker_of() { printf 'KORVALEN-MARKER-%s-%s-%s-' "$1" "$2" "$3"; }
fill() { yes "$1" | tr -d '\n' | head -c "$2"; }  # marker, bytes
mount_image() {  # fs image folder
  if [ "$1" = ntfs ]; then ntfs-3g "$2" "$3"; else fusefat -o rw+ "$2" "$3" >/dev/null; fi || {
    echo "SKIPPED: $1 cannot be mounted through FUSE here"
    exit 77
  }
  mounted=$3
}
unmount_image() {
  fusermount -u "$mounted" || { echo "FAIL: cannot unmount $mounted"; exit 1; }
  mounted=""
}

status=0
fail() { echo "FAIL: $*"; status=1; }
for fs in ntfs fat; do
  img=$work/$fs.img mnt=$work/$fs.mnt
  mkdir -p "$mnt"
  truncate -s 80M "$img"
  salt=$(od -An -tx1 -N8 /dev/urandom | tr -d ' \n')
  markers=()
  for i in "${!names[@]}"; do markers[i]=$(marker_of "$fs" "$i" "$salt"); done
  # NTFS files are made through the mount (the hard link needs it); FAT ones with mtools.
  if [ $fs = ntfs ]; then
    mkntfs -F -Q -q "$img" 2>/dev/null || exit 1
    mount_image $fs "$img" "$mnt"
    for i in "${!names[@]}"; do fill "${markers[i]}" "${sizes[i]}" > "$mnt/${names[i]}"; done
    ln "$mnt/linked.bin" "$mnt/linked-too.bin"
    unmount_image
  else
    mkfs.fat -F 16 -s 4 "$img" >/dev/null || exit 1
    for i in "${!names[@]}"; do
      [ "$i" = $linked_case ] && continue  # FAT has no hard links
      fill "${markers[i]}" "${sizes[i]}" > "$work/file"
      mcopy -i "$img" "$work/file" "::${names[i]}" || exit 1
    done
  fi
  # The earlier, longer version: its bytes past the end, in place in the image.
  start=$(grep -a -b -o -F -m 1 "${markers[slack_case]}" "$img" | head -n 1 | cut -d: -f1)
  [ -n "$start" ] || { echo "FAIL: $fs: the slack file's data is not in the image"; exit 1; }
  fill "${markers[slack_case]}" $((sizes[slack_case] + slack_bytes)) | tail -c $slack_bytes |
    dd of="$img" bs=1 seek=$((start + sizes[slack_case])) conv=notrunc status=none

  mount_image $fs "$img" "$mnt"
  ln -sfn "$mnt" "$drive"
  shredded=()
  for i in "${!names[@]}"; do
    name=${names[i]}
    [ $fs = fat ] && [ "$i" = $linked_case ] && continue
    said=$("$run" "$tool" "X:\\$name" 2>&1)
    rc=$?
    if [ "$i" = $linked_case ]; then
      if [ $rc = 0 ] || [[ "$said" != *"other names of this file remain"* ]]; then
        fail "$fs: the file with a hard link was not reported with its other names: $said"
      fi
      for copy in linked.bin linked-too.bin; do
        [ "$(head -c 40 "$mnt/$copy")" = "$(fill "${markers[i]}" 40)" ] || fail "$fs: $copy was changed"
      done
    elif [ $rc != 0 ]; then
      fail "$fs: $name (${sizes[i]} bytes) was not shredded: $said"
    else
      shredded+=("$i")
      [ -e "$mnt/$name" ] && fail "$fs: $name is reported shredded but is still there"
    fi
  done
  left=$(ls -A "$mnt" | tr '\n' ' ')
  rm -f "$drive"
  unmount_image
  for i in "${shredded[@]}"; do
    if grep -a -q -F "${markers[i]}" "$img"; then
      fail "$fs: ${names[i]} (${sizes[i]} bytes) is reported shredded, but its marker is still in the image"
    fi
  done
  echo "$fs: ${#shredded[@]} files shredded, no marker of theirs left in the image; left: $left"
done
exit $status
