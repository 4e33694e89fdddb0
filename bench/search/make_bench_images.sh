#!/bin/bash
# Images for the partition search benchmark: bash make_bench_images.sh DIR SIZE_MIB. Each image
# has a truth file beside it (start,file-system bytes,partition bytes per line). Images are
# sparse; the file systems fill their partitions.
#   mbr.img        FAT32 and NTFS primaries, an extended partition with exFAT and NTFS logicals;
#                  sector 0 wiped, the EBRs kept
#   gpt.img        the same four under a GPT whose both copies are wiped
#   ntfs_wiped.img one NTFS from 1 MiB to the end, its first sector wiped, no table
#   packed.img     four partitions back to back from 1 MiB (no sector free for an EBR), sector 0
#                  wiped
#   gpt_free.img   the four of gpt.img, each a sixteenth of the disk (the FAT32 at least the 40 MiB
#                  that its cluster count needs) at the start of its quarter, the rest of the disk
#                  free; both GPT copies wiped
set -euo pipefail
source "$(dirname "$(readlink -f "$0")")/../../engine/fs/search/fixtures/image_tools.sh"
dir=$1
mib=$2
mkdir -p "$dir"
cd "$dir"
export PATH="$PATH:/usr/sbin:/sbin"
M=2048  # sectors per MiB
q=$((mib / 4 * M))
total=$((mib * M))

# fs DISK START SECTORS KIND: makes a file system of SECTORS sectors at START.
fs() {
  local part=part.$$.img
  rm -f "$part"
  truncate -s $(($3 * 512)) "$part"
  case $4 in
    fat32) mkfs.fat -F 32 -h "$2" -n BENCHFAT "$part" > /dev/null ;;
    ntfs) mkntfs -F -Q -q -p "$2" -H 255 -S 63 "$part" > /dev/null 2>&1 ;;
    exfat) mkfs.exfat "$part" > /dev/null ;;
  esac
  copy_into "$1" $(($2 * 512)) "$part"
  rm -f "$part"
  echo "$(($2 * 512)),$(($3 * 512)),$(($3 * 512))" >> "${1%.img}.truth"
}
fresh() {
  rm -f "$1" "${1%.img}.truth"
  truncate -s $((total * 512)) "$1"
}
four() {
  fs "$1" $M $((q - M)) fat32
  fs "$1" $q $q ntfs
  fs "$1" $((2 * q + M)) $((q - M)) exfat
  fs "$1" $((3 * q + M)) $((total - 3 * q - M)) ntfs
}

fresh mbr.img
sfdisk -q mbr.img <<TABLE
label: dos
start=$M, size=$((q - M)), type=c
start=$q, size=$q, type=7
start=$((2 * q)), size=$((total - 2 * q)), type=5
start=$((2 * q + M)), size=$((q - M)), type=7
start=$((3 * q + M)), size=$((total - 3 * q - M)), type=7
TABLE
four mbr.img
dd if=/dev/zero of=mbr.img bs=512 count=1 conv=notrunc status=none

fresh gpt.img
sgdisk -o -n 1:$M:$((q - 1)) -n 2:$q:$((2 * q - 1)) -n 3:$((2 * q + M)):$((3 * q - 1)) \
  -n 4:$((3 * q + M)):$((total - 34)) gpt.img > /dev/null
# The last partition ends before the backup GPT: its file system is made that size.
fs gpt.img $M $((q - M)) fat32
fs gpt.img $q $q ntfs
fs gpt.img $((2 * q + M)) $((q - M)) exfat
fs gpt.img $((3 * q + M)) $((total - 34 - 3 * q - M + 1)) ntfs
sgdisk -Z gpt.img > /dev/null 2>&1 || true

# The walk cannot skip what it has found: most of its locations lie in free space.
e=$((q / 4))
f=$((e > 40 * M ? e : 40 * M))
fresh gpt_free.img
sgdisk -o -n 1:$M:$((f - 1)) -n 2:$q:$((q + e - 1)) -n 3:$((2 * q)):$((2 * q + e - 1)) \
  -n 4:$((3 * q)):$((3 * q + e - 1)) gpt_free.img > /dev/null
fs gpt_free.img $M $((f - M)) fat32
fs gpt_free.img $q $e ntfs
fs gpt_free.img $((2 * q)) $e exfat
fs gpt_free.img $((3 * q)) $e ntfs
sgdisk -Z gpt_free.img > /dev/null 2>&1 || true

fresh ntfs_wiped.img
fs ntfs_wiped.img $M $((total - M)) ntfs
dd if=/dev/zero of=ntfs_wiped.img bs=512 seek=$M count=1 conv=notrunc status=none

fresh packed.img
sfdisk -q packed.img <<TABLE
label: dos
start=$M, size=$((q - M)), type=7
start=$q, size=$q, type=7
start=$((2 * q)), size=$q, type=7
start=$((3 * q)), size=$((total - 3 * q)), type=7
TABLE
fs packed.img $M $((q - M)) ntfs
fs packed.img $q $q exfat
fs packed.img $((2 * q)) $q ntfs
fs packed.img $((3 * q)) $((total - 3 * q)) exfat
dd if=/dev/zero of=packed.img bs=512 count=1 conv=notrunc status=none
