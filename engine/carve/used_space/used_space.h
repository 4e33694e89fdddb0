#pragma once
// Free-space-only carving: the file system of the partition names the clusters it uses, and
// they leave the scan ranges. Each remover answers the cluster size in bytes (the known block
// size), or 0 when it could not tell; ranges removed before a failure stay removed.
#include "engine/disk/base/engine_types.h"

struct disk_record;
struct partition_record;
struct scan_range;

u32 ntfs_remove_used_space(disk_record* disk, const partition_record* partition, scan_range* list);
u32 exfat_remove_used_space(disk_record* disk, const partition_record* partition, scan_range* list);
u32 fat_remove_used_space_by_type(disk_record* disk, const partition_record* partition, scan_range* list);
// By the partition's upart_type; other file systems remove nothing and answer 0.
u32 remove_used_space(disk_record* disk, const partition_record* partition, scan_range* list);

// Collects consecutive used clusters into runs and removes each run from the scan ranges.
class used_runs {
 public:
  used_runs(scan_range* list, u64 cluster_bytes) : list_(list), cluster_bytes_(cluster_bytes) {}
  ~used_runs() { flush(); }
  used_runs(const used_runs&) = delete;
  used_runs& operator=(const used_runs&) = delete;
  // The cluster that starts at this byte of the disk is used.
  void add(u64 start);
  void flush();

 private:
  scan_range* list_;
  u64 cluster_bytes_;
  u64 start_ = 0;
  u64 end_ = 0;  // one past the run; equal to start_ when there is no run
};
