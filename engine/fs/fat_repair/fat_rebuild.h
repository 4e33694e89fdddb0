#pragma once
// Working out a lost FAT boot sector from the rest of the partition: where the FATs start and
// how long they are (FAT sectors are recognised by their contents), the root directory's size,
// the cluster size and the FAT32 root cluster. The values go to create_fat_boot_sector.
#include <cstddef>

#include "engine/disk/base/engine_types.h"

struct disk_record;
struct partition_record;

struct fat_start_candidate {
  u64 first_sector;
  u32 votes;
  u32 bits;  // 12, 16 or 32
};
constexpr unsigned FAT_START_CANDIDATES_MAX = 1024;

// Always 0: the outcome is logged, and create_fat_boot_sector runs when values were found.
int rebuild_FAT_BS(disk_record* disk, partition_record* partition, int verbose, int dump, int expert,
                   const char** command);
// FAT kind 9, 10, 11 or 0; reserved and FAT length out.
int fat_find_info(u32* fat_length, disk_record* disk, u32* reserved, partition_record* partition, u64 max_offset,
                  bool fat12, bool fat16, bool fat32, int verbose, int dump);
// Fills candidates (at most FAT_START_CANDIDATES_MAX) in the order first seen.
int fat_find_type(fat_start_candidate* candidates, disk_record* disk, const partition_record* partition,
                  u64 max_offset, bool fat12, bool fat16, bool fat32, int verbose, int dump, unsigned* count);
// 12, 16 or 32 with the sector's index inside its FAT, or 0 when the sector does not look like
// part of a FAT whose clusters are allocated one after another.
int guess_fat_sector_index(const u8* sector, bool fat12, bool fat16, bool fat32, u64* index, u32 sector_size);
u32 find_dir_entries(const partition_record* partition, disk_record* disk, u64 last_sector, int verbose);
u32 count_dir_entries_forward(const partition_record* partition, disk_record* disk, u64 first_sector, int verbose);
u32 find_root_entries_by_subdir(disk_record* disk, const partition_record* partition, u32 reserved, u32 fat_length,
                                int verbose, u32 entries, int kind, u32 fats);
u32 calcul_sectors_per_cluster(u32 sector_size, u32 fat_length, int kind, u64 data_sectors);
u32 fat32_find_root_cluster(disk_record* disk, const partition_record* partition, u32 cluster_size, u32 clusters,
                            u32 reserved, u32 fat_length, int verbose, int expert, u32 first_free, u32 fats);
// 0 empty, 1 plausible, 2 impossible.
int classify_fat_dir_entry(const u8* entry, unsigned index);
// The ".." cluster of the directory at offset whose "." names cluster, else 1.
u32 get_subdirectory(disk_record* disk, u64 offset, u32 cluster);
