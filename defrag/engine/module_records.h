#pragma once
// The records that cross from the engine to the defragmenter module: the volume list's entries,
// the job kinds and the progress copy. Plain data, so the module's arithmetic builds everywhere.
#include <cstddef>
#include <cstdint>

// One usable drive-letter volume.
struct volume_entry {
  char letter;  // upper case; 0 ends a list
  char fs_name[32];
  wchar_t label[261];
  uint64_t total_bytes;
  uint64_t free_bytes;
  int32_t removable;
  int32_t dirty;  // the volume needs repair
};

enum job_kind : int32_t {
  JK_ANALYZE,
  JK_DEFRAGMENT,
  JK_FULL_OPTIMIZE,
  JK_QUICK_OPTIMIZE,
  JK_MFT_OPTIMIZE,
};

enum current_operation : int32_t { OP_ANALYSIS, OP_DEFRAGMENTATION, OP_OPTIMIZATION };

// The copy of a job's progress handed to the progress callback.
struct job_progress {
  uint32_t files;
  uint32_t directories;
  uint32_t compressed;
  uint32_t fragmented;
  uint64_t fragments;
  uint64_t bad_fragments;
  double fragmentation;  // percent, computed in the copy
  uint64_t total_space;
  uint64_t free_space;
  uint64_t mft_size;
  int32_t current_operation;
  uint32_t pass_number;
  uint64_t clusters_to_process;
  uint64_t processed_clusters;
  double percentage;  // computed in the copy
  int32_t completion_status;  // 0 running, 1 succeeded, negative failed
  uint8_t* cluster_map;       // one cell_colour a cell, or null
  int32_t cluster_map_size;
  uint64_t moved_clusters;
  uint64_t total_moves;
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(volume_entry) == 584 && offsetof(volume_entry, label) == 34 &&
              offsetof(volume_entry, total_bytes) == 560 && offsetof(volume_entry, dirty) == 580);
static_assert(sizeof(job_progress) == 128 && offsetof(job_progress, fragments) == 16 &&
              offsetof(job_progress, fragmentation) == 32 && offsetof(job_progress, current_operation) == 64 &&
              offsetof(job_progress, percentage) == 88 && offsetof(job_progress, completion_status) == 96 &&
              offsetof(job_progress, cluster_map) == 100 && offsetof(job_progress, cluster_map_size) == 104 &&
              offsetof(job_progress, moved_clusters) == 112 && offsetof(job_progress, total_moves) == 120);
#endif
