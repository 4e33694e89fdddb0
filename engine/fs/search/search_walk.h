#pragma once
// The partition search over a whole disk: it visits the locations of the disk's geometry and
// the offsets its current table still lists, runs the probe steps at each, and returns every
// partition a probe built (status STATUS_REMOVED: the caller's layout step decides which stay).
#include "engine/disk/base/engine_types.h"
#include "engine/disk/base/job_messages.h"

struct disk_record;
struct partition_list;
struct boot_sector_sizes;

// The deep search's walk: progress to the window, stops on search_stop_requested; fast_mode 0,
// 1 or 2 adds the backup-sector and track locations. No list when stopped before it began.
partition_list* search_part(disk_record* disk, const partition_list* hints, int verbose, int dump, int fast_mode,
                            job_window window);
// The quick search's walk: no window, no stop, fast_mode 0; partitions past the disk's end are
// reported in the log.
partition_list* search_part_quick(disk_record* disk, const partition_list* hints);

struct search_walk_request {
  disk_record* disk;
  const partition_list* hints;
  int verbose;
  int dump;
  int fast_mode;
  job_window window;
  bool quick;
  // Through the per-search window of blocks; off, every probe reads for itself (fuzzing, where
  // exact buffers let the sanitizer see a probe reading past what it asked for).
  bool cached_reads;
  // When given, counts the locations the walk visited (for measurements).
  u64* locations_visited = nullptr;
  // When given, takes the sector size claimed by every boot sector the walk reads.
  boot_sector_sizes* sector_sizes = nullptr;
};
partition_list* search_walk(const search_walk_request& request);

// Sets search_stop_requested (the exported stop function sets it itself).
void request_search_stop();

// After a walk with fast_mode > 0: an NTFS volume found from its backup boot sector may have its
// first sector up to 32 sectors before where the backup's size puts it; those found are added.
partition_list* ntfs_backup_pass(disk_record* disk, partition_list* list, int verbose, int dump, u64 min, u64 max);
// Logs the partitions that end past the disk: 1 when there are none, else 0.
int report_partitions_beyond_disk(disk_record* disk, const partition_list* list);
