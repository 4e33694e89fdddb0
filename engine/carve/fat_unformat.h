#pragma once
// The FAT unformat pass: a reformatted FAT volume's old folders are still clusters that begin
// with "." and ".."; they give the cluster size and data start, then each one's files are
// copied out from their first cluster on, under the output folder, and leave the scan ranges.
#include "engine/disk/base/engine_types.h"

struct carving_run;
struct carving_options;
struct disk_record;
struct file_entry;
struct partition_record;
struct scan_range;

// Where the old volume's clusters lie. Offsets are bytes from the disk's start.
struct unformat_volume {
  disk_record* disk;
  const partition_record* partition;
  u64 data_start;     // cluster 2
  u32 cluster_bytes;
  u64 clusters;       // clusters 2 .. clusters + 1 lie inside the partition
  const char* output_folder;
  u32 folder_number;
};

// Always 0: every failure is local and leaves the scan ranges to the carving passes.
int fat_unformat(carving_run* run, const carving_options* options, scan_range* list);
// Nonzero with the cluster size (sectors) and the sector of cluster 2, counted from the disk's start.
int find_fat_cluster_size(const partition_record* partition, u32* sectors_per_cluster, disk_record* disk,
                          int verbose, u64* data_start, scan_range* list);
int fat_unformat_aux(scan_range* list, carving_run* run, const carving_options* options, u64 data_start);
// Parses one directory cluster (size bytes from its start) found at offset and copies its files;
// returns how many were saved. What was copied leaves the scan ranges (list may be null).
unsigned fat_unformat_directory(const unformat_volume& volume, const u8* data, u32 size, u64 offset,
                                scan_range* list);
// 0 copied, -1 failed (nothing is left under the file's name).
int fat_copy_file(const unformat_volume& volume, u32 directory_cluster, const file_entry* entry);
