#pragma once
// The cluster size and the place of cluster 2 of a FAT volume whose boot sector is gone, from
// subdirectories: each begins with a "." entry that holds the directory's own first cluster.
#include <cstddef>

#include "engine/disk/base/engine_types.h"

struct disk_record;
struct partition_record;

// A subdirectory's first sector and the cluster its "." entry names. Sectors are 64-bit: the
// unformat pass counts them from the disk's start.
struct cluster_sample {
  u64 sector;
  u32 cluster;
};

constexpr unsigned CLUSTER_SAMPLES_MAX = 10;

// True when the 64 bytes hold the "." and ".." entries that start every subdirectory.
bool is_fat_subdirectory_start(const u8* entries);
// The first cluster of a 32-byte directory entry (high half at 20, low at 26).
u32 fat_entry_cluster(const u8* entry);

// 1 with the answer, 0 when no pair of subdirectories settles it. kind_filter 9/10/11, or 0.
int find_sectors_per_cluster(disk_record* disk, const partition_record* partition, int verbose, int kind_filter,
                             u32* sectors_per_cluster, u64* cluster2_sector);
// The best-supported answer of a list of samples; the outputs change only when one is chosen.
int find_sectors_per_cluster_aux(const cluster_sample* samples, std::size_t count, u32* sectors_per_cluster,
                                 u64* cluster2_sector, int verbose, u64 partition_sectors, int kind_filter);
// 11 above 65524 clusters, 9 below 4085, else 10.
int fat_kind_from_clusters(u64 clusters);
