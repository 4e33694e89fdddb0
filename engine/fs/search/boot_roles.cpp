/*
 * Decides whether a boot sector found by the search was read in its right role, first sector or
 * backup. The three format functions work out how far apart the two copies lie and where the
 * sector says its volume starts, then pass both to boot_role_confirmed. That looks for a matching
 * copy at the partner position of each reading and falls back on the recorded start. Without
 * evidence against the reading, the answer is true.
 */
#include "engine/fs/search/boot_roles.h"

#include <cstring>

#include "engine/disk/device/disk_record.h"
#include "ondisk/byte_order.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/fs/search/search_reader.h"

namespace {

constexpr u32 SECTOR = 512;

// exFAT updates its volume flags (106-107) and use percentage (112) in the first copy only.
bool same_boot_sector(const u8* a, const u8* b) {
  for (u32 i = 0; i < SECTOR; ++i)
    if (a[i] != b[i] && i != 106 && i != 107 && i != 112) return false;
  return true;
}

bool copy_at(search_reader& reader, const u8* sector, u64 offset, bool valid) {
  if (!valid) return false;
  const u8* other = reader.bytes(offset, SECTOR);
  return other != nullptr && same_boot_sector(sector, other);
}

}  // namespace

bool boot_role_confirmed(search_reader& reader, const u8* sector, u64 at, boot_role role, u64 distance,
                         u64 recorded_start) {
  if (distance == 0) return true;
  // A local copy keeps the comparison independent of what the reads in copy_at do to the memory
  // behind sector.
  u8 own[SECTOR];
  std::memcpy(own, sector, SECTOR);
  const bool has_before = at >= distance;
  const bool has_after = at <= ~u64{0} - distance;
  const u64 before = has_before ? at - distance : 0;
  const u64 after = has_after ? at + distance : 0;
  // The partner of the reading taken, then the partner of the other reading.
  const bool first = role == boot_role::first;
  if (copy_at(reader, own, first ? after : before, first ? has_after : has_before)) return true;
  // Tested second, so the reading taken wins when copies match on both sides.
  if (copy_at(reader, own, first ? before : after, first ? has_before : has_after)) return false;
  const u64 start_taken = first ? at : before;
  // Taken as first at 6144 with distance 3072, a sector recording 3072 is refused as the backup of
  // a volume starting there; a record matching neither start changes nothing.
  const u64 start_other = first ? before : at;
  if (recorded_start == NO_RECORDED_START || !has_before) return true;
  return recorded_start != start_other || recorded_start == start_taken;
}

bool ntfs_role_confirmed(search_reader& reader, const disk_record* disk, const u8* sector, u64 at,
                         const partition_record* built) {
  // The NTFS copy fills the volume's last sector: 1048576 bytes with 512-byte sectors give a
  // distance of 1048064. A size below one sector would wrap.
  if (built->part_size < disk->sector_size) return true;
  const u64 distance = built->part_size - disk->sector_size;
  const u64 recorded = u64{le32(sector + 0x1C)} * disk->sector_size;
  return boot_role_confirmed(reader, sector, at, built->boot_offset != 0 ? boot_role::backup : boot_role::first,
                             distance, recorded);
}

bool fat_role_confirmed(search_reader& reader, const disk_record* disk, const u8* sector, u64 at,
                        const partition_record* built) {
  if (built->upart_type != UP_FAT32) return true;
  // The backup's sector number is at 50, commonly 6, which is 3072 bytes with 512-byte sectors; 0
  // gives distance 0, which confirms the reading.
  const u64 distance = u64{le16(sector + 50)} * disk->sector_size;
  const u64 recorded = u64{le32(sector + 0x1C)} * disk->sector_size;
  return boot_role_confirmed(reader, sector, at, built->boot_offset != 0 ? boot_role::backup : boot_role::first,
                             distance, recorded);
}

bool exfat_role_confirmed(search_reader& reader, const disk_record* disk, const u8* sector, u64 at,
                          const partition_record* built) {
  const u64 recorded_sectors = le64(sector + 64);
  // A product past 64 bits is replaced by NO_RECORDED_START, which leaves the decision to the
  // copies.
  const u64 recorded = recorded_sectors <= ~u64{0} / disk->sector_size ? recorded_sectors * disk->sector_size
                                                                        : NO_RECORDED_START;
  return boot_role_confirmed(reader, sector, at, built->boot_offset != 0 ? boot_role::backup : boot_role::first,
                             built->boot_size, recorded);
}
