// What fills a disk read with the whole-disk scheme "None": an md member that spans it, else the
// first file system the partition search's probes find at its start.
#include <algorithm>
#include <vector>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/tables/partition_contents.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/fs/md_raid.h"
#include "engine/fs/recogniser_util.h"
#include "engine/fs/recognisers.h"
#include "engine/fs/search/search_probes.h"
#include "engine/fs/search/search_reader.h"
#include "ondisk/byte_order.h"

namespace {

// An md 0.90 superblock at the disk's end is also where the superblock of a last partition lies
// when that partition starts 64 KiB-aligned and ends with the disk: the member must reach back to
// the disk's start (its data size covers all before the superblock, less the rounding to a chunk).
// A 1.x member must start at the disk's start.
bool md_member_spans_disk(disk_record* disk, const partition_record* p) {
  if (p->part_offset != 0) return false;
  if (p->upart_type != UP_MD) return true;
  u64 superblock_sector = 0;
  if (!sector_of_090(disk->disk_size, &superblock_sector)) return false;
  const u64 superblock_at = 512 * superblock_sector;
  u8 b[4096];
  if (!read_whole(disk, b, sizeof b, superblock_at)) return false;
  const bool big = be32(b) == MD_MAGIC;
  const u64 data = u64{big ? be32(b + 32) : le32(b + 32)} * 1024;
  const u64 chunk = big ? be32(b + 260) : le32(b + 260);
  return data <= superblock_at && superblock_at - data < std::max<u64>(65536, chunk);
}

// The probe groups at offset 0, then the backup boot sectors of volumes that start there.
bool probe_whole_disk(disk_record* disk, partition_record* p, u8* buffer, int verbose) {
  search_reader reader(disk, false);
  const bool block = read_whole(disk, buffer, SEARCH_BLOCK_BYTES, 0);
  if (block && search_type_2(buffer, disk, p, verbose, 0) > 0) return true;
  if (block && (search_type_1(buffer, disk, p, verbose, 0) > 0 || search_type_0(buffer, disk, p, verbose, 0) > 0))
    return true;
  if (search_type_8(reader, disk, p, verbose, 0) > 0 || search_type_16(reader, disk, p, verbose, 0) > 0 ||
      search_type_64(reader, disk, p, verbose, 0) > 0)
    return true;
  u8 descriptor[2048];
  if (read_whole(disk, descriptor, sizeof descriptor, 32768) && recognise_iso9660(descriptor, p) == 0) return true;
  if (search_type_128(reader, disk, p, verbose, 0) > 0) return true;
  // Rebuilt from a backup, the volume must start at the disk's start to be the disk's.
  const u64 s = disk->sector_size;
  p->part_offset = 6 * s;
  if (find_fat_backup_boot(reader, disk, p, verbose, 0) > 0 && p->part_offset == 0) return true;
  reset_partition_record(p, &scheme_none);
  p->part_offset = 12 * s;
  if (find_exfat_backup_boot(reader, disk, p) > 0 && p->part_offset == 0) return true;
  reset_partition_record(p, &scheme_none);
  if (disk->disk_size > s) {
    p->part_offset = disk->disk_size - s;
    if (find_ntfs_backup_boot(reader, disk, p, verbose, 0) > 0 && p->part_offset == 0) return true;
  }
  return false;
}

}  // namespace

void find_whole_disk_contents(disk_record* disk, partition_record* p, int verbose) {
  p->part_size = disk->disk_size;
  if (locate_md_superblock(disk, p, verbose) != 0 || !md_member_spans_disk(disk, p)) {
    reset_partition_record(p, &scheme_none);
    p->part_size = 0;
    std::vector<u8> buffer(SEARCH_BLOCK_BYTES);
    if (!probe_whole_disk(disk, p, buffer.data(), verbose)) reset_partition_record(p, &scheme_none);
  }
}
