#pragma once
// FAT12/16/32: boot-sector test and partition check, description, the search builder, the FAT
// copies comparison, FAT entries and FAT32 chains, FAT-type predicates, boot-sector dumps; and
// the OS/2 boot manager.
#include "engine/disk/base/engine_types.h"

struct disk_record;
struct partition_record;

// The boot sector's geometry with the derived values, all from little-endian fields.
struct fat_layout {
  u32 sector_size;   // bytes per sector (offset 11)
  u32 cluster_size;  // sectors per cluster (13)
  u32 reserved;      // reserved sectors (14)
  u32 fats;          // number of FATs (16)
  u32 dir_entries;   // root entries (17)
  u32 sectors16;     // 16-bit total (19)
  u32 fat_length;    // 16-bit fat_length, or fat32_length when that is 0
  u64 sectors;       // sectors16, or total_sect when that is 0
  u64 root_dir_sectors;
  u64 start_data;    // first data sector
  u64 clusters;      // data clusters, numbered from 2 (0 when the data area is empty)
  int kind;          // 9 FAT12, 10 FAT16, 11 FAT32 (0 when sector or cluster size is 0)
};
// Decodes the fields of a 512-byte boot sector; never divides by zero.
void fat_read_layout(const u8* boot, fat_layout* layout);

// Partition check (reads three sectors): 0 FAT (described), 1 not.
int check_FAT(disk_record* disk, partition_record* partition, int verbose);
// Boot-sector test: 0 valid (upart_type 9, 10 or 11), 1 not.
int test_FAT(int dump, const u8* boot, disk_record* disk, partition_record* partition, int verbose);
// 0, or 1 for an upart_type that is not FAT.
int set_FAT_info(partition_record* partition, const u8* boot);
// Builder: 0 built, 1 not. With backup > 0 on a FAT32 sector the boot sector is the backup copy.
int recover_FAT(const u8* boot, partition_record* partition, disk_record* disk, int verbose, int dump, int backup);
// 0 equal, 1 different or unreadable (compares at most the first 1000 sectors).
int comp_FAT(disk_record* disk, partition_record* partition, u32 fat_length, u32 reserved);

// FAT entries; fat_start is the FAT's first sector counted from part_offset, kind 9/10/11.
u32 get_next_cluster(disk_record* disk, const partition_record* partition, int kind, u64 fat_start, u32 cluster);
int set_next_cluster(disk_record* disk, const partition_record* partition, int kind, u64 fat_start, u32 cluster,
                     u32 value);
u32 fat32_get_prev_cluster(const partition_record* partition, disk_record* disk, u64 fat_start, u32 cluster,
                           u32 clusters);
int fat32_free_info(disk_record* disk, const partition_record* partition, u64 fat_start, u32 clusters,
                    u32* next_free, u32* free_count);

int partition_is_fat(const partition_record* partition);
int partition_type_is_fat(const partition_record* partition);
int partition_type_is_fat12(const partition_record* partition);
int partition_type_is_fat16(const partition_record* partition);
int partition_type_is_fat32(const partition_record* partition);
int partition_is_fat12(const partition_record* partition);
int partition_is_fat16(const partition_record* partition);
int partition_is_fat32(const partition_record* partition);

// fsinfo_offset: where the FSInfo sector starts in the buffer (its 512 bytes must be there).
void dump_fat_boot_sector(const u8* boot, u32 fsinfo_offset, int kind);
int compare_fat_boot_sectors(const u8* boot_a, const u8* boot_b, int kind, u32 fsinfo_offset);

// OS/2 boot manager.
int check_OS2MB(int verbose, disk_record* disk, partition_record* partition);
int test_OS2MB(disk_record* disk, const u8* buffer, partition_record* partition, int verbose, int dump);
int build_os2mb_partition(disk_record* disk, partition_record* partition);
