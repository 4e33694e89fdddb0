/*
 * Joins adjacent used clusters into runs, so that remove_scan_interval walks the list once per run
 * instead of once per cluster, and picks the remover that matches the partition's upart_type.
 */
#include "engine/carve/used_space/scan_ranges.h"
#include "engine/carve/used_space/used_space.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"

void used_runs::add(u64 start) {
  // Only a cluster that starts exactly at the run's end extends it; a gap or a step back flushes
  // the run first.
  if (end_ != start_ && start == end_) {
    end_ += cluster_bytes_;
    return;
  }
  flush();
  start_ = start;
  end_ = start + cluster_bytes_;
}

void used_runs::flush() {
  // end_ is exclusive but the interval is inclusive, hence the minus one.
  if (end_ > start_) remove_scan_interval(list_, start_, end_ - 1, nullptr, nullptr);
  start_ = end_ = 0;
}

u32 remove_used_space(disk_record* disk, const partition_record* partition, scan_range* list) {
  switch (partition->upart_type) {
    case UP_FAT12:
    case UP_FAT16:
    case UP_FAT32:
      return fat_remove_used_space_by_type(disk, partition, list);
    case UP_EXFAT:
      return exfat_remove_used_space(disk, partition, list);
    case UP_NTFS:
      return ntfs_remove_used_space(disk, partition, list);
    default:
      return 0;
  }
}
