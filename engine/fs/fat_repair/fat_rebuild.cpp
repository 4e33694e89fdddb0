// rebuild_FAT_BS: the FAT layout of a partition whose boot sector is lost, handed to
// create_fat_boot_sector.
#include "engine/fs/fat_repair/fat_rebuild.h"

#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/fs/fat.h"
#include "engine/fs/fat_repair/cluster_size_finder.h"
#include "engine/fs/fat_repair/fat_new_boot.h"

namespace {

// Both limits are partition sizes in bytes. They leave a range in which FAT16 and FAT32 are both
// candidates: a 64 MiB partition, for example, is tried as either.
constexpr u64 FAT32_ONLY_ABOVE = 0x80100000;
constexpr u64 FAT12_BELOW = 0x0100B400;

const char* kind_line(int kind) {
  return kind == UP_FAT32 ? "FAT : 32" : kind == UP_FAT16 ? "FAT : 16" : kind == UP_FAT12 ? "FAT : 12" : "No FAT found";
}

// The largest FAT the partition could need, in bytes.
u64 largest_fat(const disk_record* disk, const partition_record* partition, bool fat16, bool fat32, int verbose) {
  const u64 ss = disk->sector_size;
  // One-sector clusters with 4-byte entries are the extreme case, so FAT32 sets the bound whenever
  // it is possible: 64 MiB has 131072 sectors and gives 524288 bytes.
  if (fat32) return 4 * (partition->part_size / ss);
  u64 c = ss;
  const u64 most = fat16 ? 65536 : 4096;
  while (partition->part_size / c > most) c *= 2;
  const u64 bytes = fat16 ? 2 * (partition->part_size / c) : 3 * (partition->part_size / c) / 2;
  if (verbose > 1) {
    engine_log_info("sectors_per_cluster_min %u sectors\n", static_cast<u32>(c / ss));
    engine_log_info("fat_length_max %lu sectors\n", static_cast<unsigned long>(bytes / ss));
  }
  return bytes;
}

}  // namespace

// Returns 0 on every path, so the outcome shows only in the log and on the disk. The layout is
// built up in steps: reserved area and FAT length, root entries, cluster size, then root cluster.
int rebuild_FAT_BS(disk_record* disk, partition_record* partition, int verbose, int dump, int expert,
                   const char** command) {
  const u32 ss = disk->sector_size;
  // Below 32 bytes per sector, the directory entries per sector computed later would be 0 and
  // become a divisor.
  if (ss < 32 || partition->part_size < ss) return 0;
  const u64 partition_sectors = partition->part_size / ss;
  const bool fat32 = partition->part_size >= FAT12_BELOW;
  const bool fat16 = partition->part_size <= FAT32_ONLY_ABOVE;
  const bool fat12 = partition->part_size < FAT12_BELOW;
  if (verbose != 0) {
    engine_log_info("\n");
    engine_log_partition(disk, partition);
    engine_log_info("rebuild_FAT_BS p_fat12 %d, p_fat16 %d, p_fat32 %d\n", fat12, fat16, fat32);
  }
  const u64 max_offset = largest_fat(disk, partition, fat16, fat32, verbose) / ss * ss + 64ull * ss;
  u32 reserved = 0;
  u32 fat_length = 0;
  int kind = fat_find_info(&fat_length, disk, &reserved, partition, max_offset, fat12, fat16, fat32, verbose, dump);
  if (verbose > 0) engine_log_info("%s, reserved=%u, fat_length=%u\n", kind_line(kind), reserved, fat_length);

  u32 dir_entries = 0;
  u32 found_cluster_size = 0;
  // Runs when the FAT search left a value open. The layout is then derived from the position of
  // cluster 2 and the cluster size, and the kind is decided anew from the cluster count.
  if (kind == 0 || reserved == 0 || fat_length == 0) {
    u64 cluster2 = 0;
    if (find_sectors_per_cluster(disk, partition, verbose, kind, &found_cluster_size, &cluster2) == 0 ||
        cluster2 >= partition_sectors) {
      engine_log_info("Can't find cluster size\n");
      return 0;
    }
    kind = fat_kind_from_clusters((partition_sectors - cluster2) / found_cluster_size);
    engine_log_info("%s\n", kind_line(kind));
    if (kind == UP_FAT32) {
      // Two equal FATs take an even number of sectors, so an odd cluster 2 position needs an odd
      // reserved count. Cluster 2 at sector 9632 gives 32 reserved and (9632 - 32) / 2 = 4800
      // sectors per FAT.
      if (reserved == 0) reserved = (cluster2 & 1) != 0 ? 33 : 32;
      // Cluster 2 at or before the reserved area leaves no room for the FATs.
      if (cluster2 <= reserved) {
        engine_log_info("Can't find FAT length: cluster 2 at sector %lu\n", static_cast<unsigned long>(cluster2));
        return 0;
      }
      fat_length = static_cast<u32>((cluster2 - reserved) / 2);
    } else {
      reserved = 1;
      if (cluster2 <= reserved) {
        engine_log_info("Can't find FAT length: cluster 2 at sector %lu\n", static_cast<unsigned long>(cluster2));
        return 0;
      }
      dir_entries = find_dir_entries(partition, disk, cluster2 - 1, verbose);
      if (dir_entries == 0) {
        engine_log_warning("dir_entries not found, should be 512\n");
        dir_entries = 512;
      } else if (dir_entries != 512) {
        engine_log_warning("dir_entries: %u (unusual value)\n", dir_entries);
      } else if (verbose != 0) {
        engine_log_info("dir_entries: %u\n", dir_entries);
      }
      const u64 root_sectors = (dir_entries - 1) / 16 + 1;
      if (cluster2 <= reserved + root_sectors) {
        engine_log_info("Can't find FAT length: cluster 2 at sector %lu\n", static_cast<unsigned long>(cluster2));
        return 0;
      }
      // Between the single reserved sector and cluster 2 lie two FATs and the root directory:
      // cluster 2 at 289 with 32 root sectors gives (289 - 32 - 1) / 2 = 128.
      fat_length = static_cast<u32>((cluster2 - root_sectors - 1) / 2);
    }
    if (verbose > 0) engine_log_info("fat_length %u\n", fat_length);
  }
  if (kind == 0 || fat_length <= 1) return 0;

  u64 start_data = reserved + 2ull * fat_length;
  if (kind != UP_FAT32) {
    const u32 step4_entries = dir_entries;
    dir_entries = count_dir_entries_forward(partition, disk, start_data, verbose);
    engine_log_info("dir_entries %u\n", dir_entries);
    dir_entries = find_root_entries_by_subdir(disk, partition, reserved, fat_length, verbose, dir_entries, kind, 2);
    engine_log_info("dir_entries %u\n", dir_entries);
    // Root entries assumed earlier but not confirmed here also discredit the FAT length derived
    // from them. start_data keeps the value computed from the earlier length.
    if (dir_entries == 0 && step4_entries > 0) fat_length = 0;
    const u32 per_sector = ss / 32;
    // Rounds up to whole sectors: 512 entries at 16 per sector take 32, and 513 would take 33.
    start_data += (dir_entries + per_sector - 1) / per_sector;
  }
  if (start_data >= partition_sectors) {
    engine_log_error("Error part_size=%lu <= start_data=%lu\n", static_cast<unsigned long>(partition_sectors),
                     static_cast<unsigned long>(start_data));
    return 0;
  }
  u32 cluster_size = calcul_sectors_per_cluster(ss, fat_length, kind, partition_sectors - start_data);
  if (verbose > 0) engine_log_info("sectors_per_cluster %u\n", cluster_size);
  if (cluster_size == 0 || cluster_size > 128) {
    // This is 0 when the FAT search alone supplied the layout, and the check below then gives up.
    cluster_size = found_cluster_size;
    if (cluster_size != 0) engine_log_info("Assumes previous cluster size was good\n");
  }
  const bool usual = cluster_size != 0 && cluster_size <= 128 && (cluster_size & (cluster_size - 1)) == 0;
  // Zero stops the rebuild in either mode; a size that is no power of two up to 128 stops it only
  // in expert mode.
  if (cluster_size == 0 || (expert != 0 && !usual)) {
    engine_log_info("Can't get cluster size\n");
    return 0;
  }
  u32 root_cluster = 0;
  if (kind == UP_FAT32) {
    const u64 clusters64 = (partition_sectors - start_data) / cluster_size;
    // The cap keeps the cast from losing high bits and the last cluster number, count + 1, below
    // the values FAT32 reserves as marks.
    const u32 clusters = clusters64 > 0x0FFFFFF5 ? 0x0FFFFFF5 : static_cast<u32>(clusters64);
    u32 first_free = 0;
    u32 free_count = 0;
    // Has to run first, because the root cluster search takes first_free as an input.
    fat32_free_info(disk, partition, reserved, clusters, &first_free, &free_count);
    root_cluster = fat32_find_root_cluster(disk, partition, cluster_size, clusters, reserved, fat_length, verbose,
                                           expert, first_free, 2);
    if (expert != 0 && verbose > 1) engine_log_info("root_cluster=%lu (new)\n", static_cast<unsigned long>(root_cluster));
  }
  // FAT32 arrives here with dir_entries 0, FAT12 and FAT16 with root_cluster 0. A FAT32 root
  // cluster of 0 is passed on too and makes the menu warn.
  create_fat_boot_sector(disk, partition, reserved, verbose, dir_entries, root_cluster, cluster_size, fat_length,
                         kind, 2, command);
  if (verbose != 0) {
    engine_log_info("\n");
    engine_log_partition(disk, partition);
  }
  return 0;
}
