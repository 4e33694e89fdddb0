// The whole-disk scheme: no table, the disk is one partition that may hold a file system
// directly (superfloppies, cards formatted without an MBR, md members, ISO images).
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/disk/device/disk_record.h"
#include "ondisk/byte_order.h"
#include "engine/disk/tables/partition_description.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/fs/recogniser_util.h"
#include "engine/fs/recognisers.h"
#include "engine/fs/search/search_probes.h"
#include "engine/fs/search/search_reader.h"

namespace {

constexpr u32 MD_MAGIC = 0xA92B4EFC;

// An md 0.90 superblock at the disk's end is also where the superblock of a last partition lies
// when that partition starts 64 KiB-aligned and ends with the disk: the member must reach back to
// the disk's start (its data size covers all before the superblock, less the rounding to a chunk).
// A 1.x member must start at the disk's start.
bool md_member_spans_disk(disk_record* disk, const partition_record* p) {
  if (p->part_offset != 0) return false;
  if (p->upart_type != UP_MD) return true;
  const u64 sectors = disk->disk_size / 512;
  if (sectors < 128) return false;
  const u64 superblock_at = 512 * (sectors / 128 * 128 - 128);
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

partition_list* read_whole_disk(disk_record* disk, int verbose, int saveheader) {
  partition_record* p = create_partition_record(&scheme_none);
  p->part_size = disk->disk_size;
  if (locate_md_superblock(disk, p, verbose) != 0 || !md_member_spans_disk(disk, p)) {
    reset_partition_record(p, &scheme_none);
    p->part_size = 0;
    std::vector<u8> buffer(SEARCH_BLOCK_BYTES);
    if (!probe_whole_disk(disk, p, buffer.data(), verbose)) reset_partition_record(p, &scheme_none);
  }
  // Whatever a probe computed, the partition is the disk.
  p->part_offset = 0;
  p->part_size = disk->disk_size;
  p->order = ORDER_NONE;
  p->status = STATUS_PRIMARY;
  text_buffer_reset();
  scheme_none.check_partition(disk, verbose, p, saveheader);
  text_buffer_add("%s\n", describe_partition(0, disk, p));
  int already_listed = 0;
  return partition_list_insert(nullptr, p, 0, &already_listed);
}

partition_list* keep_numbers(const disk_record*, partition_list* list) { return list; }

void geometry_from_boot_sector(const u8* sector, int, disk_geometry* geometry) {
  const u32 bytes = le16(sector + 0x0B);
  const u32 sectors = le16(sector + 0x18);
  const u32 heads = le16(sector + 0x1A);
  // Only sector sizes that disks have: a larger value would become the sector size of the image.
  const bool sector_size_ok = bytes == 512 || bytes == 1024 || bytes == 2048 || bytes == 4096;
  if (le16(sector + 0x1FE) != 0xAA55 || sectors < 1 || sectors > 63 || heads < 1 || heads > 255 || !sector_size_ok)
    return;
  geometry->sectors_per_track = sectors;
  geometry->heads = heads;
  geometry->bytes_per_sector = bytes;
}

int check_whole_disk(disk_record* disk, int verbose, partition_record* p, int) {
  const recogniser_member* member = recogniser_for_type(p->upart_type);
  if (member == nullptr) return 0;
  const int result = member->check(disk, p, verbose);
  if (result != 0 && (p->upart_type == UP_MD || p->upart_type == UP_MD1)) text_buffer_add("Invalid RAID superblock\n");
  if (result != 0 && p->upart_type == UP_NTFS) text_buffer_add("Invalid NTFS boot\n");
  return result;
}

void status_unchanged(const disk_record*, partition_record*) {}
int layout_always_fits(const partition_list*) { return 0; }
u32 content_type(const partition_record* p) { return static_cast<u32>(p->upart_type); }
int store_content_type(partition_record* p, u32 value) {
  p->upart_type = static_cast<int>(value);
  return 0;
}
void all_primary(disk_record*, partition_list* list, int) {
  for (partition_list* node = list; node != nullptr; node = node->next) node->part->status = STATUS_PRIMARY;
}
const char* content_type_name(const partition_record* p) { return upart_type_name(p->upart_type); }
int every_type_known(const partition_record*) { return 1; }

}  // namespace

const partition_scheme scheme_none = {
    "None",
    "partition_none",
    nullptr,
    read_whole_disk,
    nullptr,
    keep_numbers,
    geometry_from_boot_sector,
    check_whole_disk,
    nullptr,
    status_unchanged,
    status_unchanged,
    layout_always_fits,
    content_type,
    store_content_type,
    all_primary,
    nullptr,
    content_type_name,
    every_type_known,
};
