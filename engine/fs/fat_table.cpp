// FAT tables: comparison of the two copies, single entries, and FAT32 chain walks.
#include <cstring>

#include "ondisk/byte_order.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/fs/fat.h"
#include "engine/fs/recogniser_util.h"

namespace {

// Chunks keep the buffers small: the 1000-sector limit is covered by 62 full chunks and one of 8.
constexpr u32 COMPARE_CHUNK_SECTORS = 16;
// Differences past this many sectors go unnoticed by comp_FAT.
constexpr u32 COMPARE_MAX_SECTORS = 1000;
// The top four bits of a FAT32 entry are reserved and not part of the cluster number.
constexpr u32 FAT32_ENTRY_MASK = 0x0FFFFFFF;

// Where one FAT entry lies: the first sector to read (from the FAT's start) and the byte inside.
struct entry_place {
  u64 sector;
  u32 byte;
  u32 sectors_to_read;  // FAT12 entries may cross a sector boundary
};

// Works out the place without touching the disk. With 512-byte sectors, FAT12 cluster 341 starts
// at byte 511 of sector 0 and ends in sector 1, hence the two sectors; FAT32 cluster 300 is at
// byte 176 of sector 2. False means an unknown kind, with place left unset.
bool place_entry(int kind, u32 sector_size, u32 cluster, entry_place* place) {
  switch (kind) {
    case UP_FAT12: {
      const u64 byte = static_cast<u64>(cluster) + cluster / 2;
      *place = {byte / sector_size, static_cast<u32>(byte % sector_size), 2};
      return true;
    }
    case UP_FAT16:
      *place = {cluster / (sector_size / 2), 2 * (cluster % (sector_size / 2)), 1};
      return true;
    case UP_FAT32:
      *place = {cluster / (sector_size / 4), 4 * (cluster % (sector_size / 4)), 1};
      return true;
    default:
      return false;
  }
}

// Walks FAT32 entries 2 to clusters + 1 one sector at a time; visit returns false to stop.
template <typename Visit>
bool walk_fat32(disk_record* disk, const partition_record* partition, u64 fat_start, u32 clusters, Visit visit) {
  const u32 per_sector = disk->sector_size / 4;
  recogniser_buffer buffer(disk->sector_size);
  // No real sector has this number, so the first entry forces a read.
  u64 loaded = ~u64{0};
  const u64 last = static_cast<u64>(clusters) + 1;
  // The 64-bit counter lets the loop end even when clusters is the largest 32-bit value.
  for (u64 cluster = 2; cluster <= last; ++cluster) {
    const u64 sector = cluster / per_sector;
    if (sector != loaded) {
      // False is kept for read failures. A visit that stops early still gives true, so callers can
      // tell the two apart.
      if (!buffer.read(disk, partition->part_offset + (fat_start + sector) * disk->sector_size)) return false;
      loaded = sector;
    }
    const u32 value = le32(buffer.data() + 4 * (cluster % per_sector)) & FAT32_ENTRY_MASK;
    if (!visit(static_cast<u32>(cluster), value)) break;
  }
  return true;
}

}  // namespace

// Returns 0 when the compared sectors match and 1 for a difference as well as for a read error;
// only the log separates these. It assumes that FAT2 follows FAT1 directly.
int comp_FAT(disk_record* disk, partition_record* partition, u32 fat_length, u32 reserved) {
  const u32 ss = disk->sector_size;
  recogniser_buffer fat1(COMPARE_CHUNK_SECTORS * ss);
  recogniser_buffer fat2(COMPARE_CHUNK_SECTORS * ss);
  const u64 fat1_offset = partition->part_offset + static_cast<u64>(reserved) * ss;
  const u64 fat2_offset = fat1_offset + static_cast<u64>(fat_length) * ss;
  const u32 compared = fat_length < COMPARE_MAX_SECTORS ? fat_length : COMPARE_MAX_SECTORS;
  for (u32 first = 0; first < compared; first += COMPARE_CHUNK_SECTORS) {
    const u32 count = compared - first < COMPARE_CHUNK_SECTORS ? compared - first : COMPARE_CHUNK_SECTORS;
    if (!read_whole(disk, fat1.data(), count * ss, fat1_offset + static_cast<u64>(first) * ss)) {
      engine_log_error("comp_FAT: can't read FAT1\n");
      return 1;
    }
    if (!read_whole(disk, fat2.data(), count * ss, fat2_offset + static_cast<u64>(first) * ss)) {
      engine_log_error("comp_FAT: can't read FAT2\n");
      return 1;
    }
    if (std::memcmp(fat1.data(), fat2.data(), static_cast<std::size_t>(count) * ss) != 0) {
      engine_log_error("FAT differs, FAT sectors=%lu-%lu/%lu\n", static_cast<unsigned long>(first),
                       static_cast<unsigned long>(first + count), static_cast<unsigned long>(fat_length));
      return 1;
    }
  }
  return 0;
}

// Returns the raw entry, end and bad marks included. A failure gives 0, the same value as a free
// entry, so a caller following a chain has to stop at 0.
u32 get_next_cluster(disk_record* disk, const partition_record* partition, int kind, u64 fat_start, u32 cluster) {
  entry_place place;
  if (!place_entry(kind, disk->sector_size, cluster, &place)) {
    engine_log_critical("fat.c get_next_cluster unknown fat type\n");
    return 0;
  }
  recogniser_buffer buffer(2 * disk->sector_size);
  const u64 offset = partition->part_offset + (fat_start + place.sector) * disk->sector_size;
  if (!read_whole(disk, buffer.data(), place.sectors_to_read * disk->sector_size, offset)) {
    engine_log_error("get_next_cluster read error\n");
    return 0;
  }
  const u8* entry = buffer.data() + place.byte;
  switch (kind) {
    case UP_FAT12:
      // Clusters 2 and 3 share bytes 3 to 5. If these hold 21 43 65 in hex, cluster 2 reads 0x4321
      // and keeps 0x321, while cluster 3 reads 0x6543 from byte 4 and keeps 0x654.
      return (cluster & 1) != 0 ? le16(entry) >> 4 : le16(entry) & 0x0FFF;
    case UP_FAT16:
      return le16(entry);
    default:
      return le32(entry) & FAT32_ENTRY_MASK;
  }
}

// Reads the sectors around the entry, changes it and writes them back, so the neighbouring entries
// keep their values. Only the FAT at fat_start changes; another copy needs its own call.
int set_next_cluster(disk_record* disk, const partition_record* partition, int kind, u64 fat_start, u32 cluster,
                     u32 value) {
  entry_place place;
  if (!place_entry(kind, disk->sector_size, cluster, &place)) {
    engine_log_critical("fat.c set_next_cluster unknown fat type\n");
    return 1;
  }
  const u32 count = place.sectors_to_read * disk->sector_size;
  recogniser_buffer buffer(2 * disk->sector_size);
  const u64 offset = partition->part_offset + (fat_start + place.sector) * disk->sector_size;
  if (!read_whole(disk, buffer.data(), count, offset)) {
    engine_log_error("set_next_cluster read error\n");
    return 1;
  }
  u8* entry = buffer.data() + place.byte;
  switch (kind) {
    case UP_FAT12:
      // The half byte of the neighbour is kept: storing 0xABC for an odd cluster over 0x6543 gives
      // 0xABC3.
      if ((cluster & 1) != 0)
        put_le16(entry, static_cast<u16>((le16(entry) & 0x000F) | ((value & 0x0FFF) << 4)));
      else
        put_le16(entry, static_cast<u16>((le16(entry) & 0xF000) | (value & 0x0FFF)));
      break;
    case UP_FAT16:
      put_le16(entry, static_cast<u16>(value));
      break;
    default:
      put_le32(entry, value);
      break;
  }
  // Writes the same range that was read, two sectors for FAT12, since the entry may have changed
  // in both.
  if (disk->write_at(disk, buffer.data(), count, offset) != static_cast<int>(count)) {
    engine_log_error("Write error: set_next_cluster write error\n");
    return 1;
  }
  return 0;
}

// FAT chains link forward only, so this searches the table from cluster 2 for the first entry that
// points to cluster. It returns 0 when none does and also on a read error, and each call may read
// the whole FAT.
u32 fat32_get_prev_cluster(const partition_record* partition, disk_record* disk, u64 fat_start, u32 cluster,
                           u32 clusters) {
  u32 previous = 0;
  const bool read = walk_fat32(disk, partition, fat_start, clusters, [&](u32 index, u32 value) {
    if (value != cluster) return true;
    previous = index;
    return false;
  });
  if (!read) {
    engine_log_error("fat32_get_prev_cluster error\n");
    return 0;
  }
  return previous;
}

// One pass over the table collects both results. With no free cluster both are 0.
int fat32_free_info(disk_record* disk, const partition_record* partition, u64 fat_start, u32 clusters,
                    u32* next_free, u32* free_count) {
  *next_free = 0;
  *free_count = 0;
  const bool read = walk_fat32(disk, partition, fat_start, clusters, [&](u32 index, u32 value) {
    if (value == 0) {
      // The count is still 0 only at the first free entry, so next_free keeps the lowest one.
      if (*free_count == 0) *next_free = index;
      ++*free_count;
    }
    return true;
  });
  if (!read) {
    // Partial counts would mislead, so both results become 0xFFFFFFFF, which FAT32's FSInfo sector
    // uses for "unknown".
    engine_log_error("fat32_free_info read error\n");
    *next_free = 0xFFFFFFFF;
    *free_count = 0xFFFFFFFF;
    return 1;
  }
  engine_log_info("next_free %u, free_count %u\n", *next_free, *free_count);
  return 0;
}
