#pragma once
// The records the defragmenter module reads (volume_entry, job_progress) and the record of one
// running job (job_context) with its options, counters and cluster map.
#include <atomic>
#include <cstdint>

#include "defrag/engine/cluster_map.h"
#include "defrag/engine/module_records.h"
#include "defrag/native/filelist/nvx_filelist.h"
#include "defrag/native/nvx_free_regions.h"
#include "defrag/native/nvx_pattern.h"
#include "defrag/native/nvx_volume.h"

struct rb_tree;
struct nvx_file;

static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free,
              "progress counters are read whole without a lock");

// The engine's marks on a file list entry.
enum engine_flags : uint32_t {
  EF_IGNORED = 0x0001,
  EF_OVER_LIMIT = 0x0002,
  EF_LOCKED = 0x0004,
  EF_MOVING_FAILED = 0x0010,
  EF_IMPROPER_STATE = 0x0020,
  EF_ALREADY_PROCESSED = 0x0040,
  EF_NOT_LOCKED = 0x0080,
  EF_OPTIMIZED = 0x0100,
  EF_DISPLACED = 0x0200,
  EF_FILTERED_OUT = 0x0400,
  EF_ESSENTIAL = 0x0800,
  EF_MOVABLE = 0x1000,
  EF_NO_FRONT_ROOM = 0x2000,
  EF_IS_MFT = 0x4000,
  EF_NOT_MFT = 0x8000,
  EF_CLEARED_FOR = 0x10000,  // other files were moved out of its way once in this job
};

constexpr uint32_t JOB_FLAG_REPEAT = 0x1;
constexpr uint32_t JOB_FLAG_DIRECTORY = 0x10;

constexpr uint32_t SORTING_PATH = 0x1, SORTING_SIZE = 0x2, SORTING_C_TIME = 0x4, SORTING_M_TIME = 0x8,
                   SORTING_A_TIME = 0x10, SORTING_DESCENDING = 0x20;

constexpr uint64_t kFragmentSizeNotSet = 0x7FFFFFFFFFFFFFFFull;

// The job's options, read from the ZP_ variables at its start.
struct job_settings {
  nvx_pattern_list in_filter;
  nvx_pattern_list ex_filter;
  nvx_pattern_list cut_filter;
  uint64_t fragment_size_threshold;   // bytes; kFragmentSizeNotSet when not set
  uint64_t file_size_threshold;       // bytes
  uint64_t optimizer_size_threshold;  // bytes
  uint64_t fragments_threshold;
  uint64_t time_limit;        // seconds, 0 for none
  uint32_t refresh_interval;  // milliseconds
  int32_t disable_reports;
  int32_t dbgprint_level;  // 0 normal, 1 detailed, 2 paranoid
  int32_t dry_run;
  uint32_t job_flags;
  uint32_t sorting_flags;
  int32_t partial_defrag;
  double fragmentation_threshold;  // percent
};

enum dbgprint_level : int32_t { DBG_NORMAL, DBG_DETAILED, DBG_PARANOID };

// job_progress's counters as the engine thread raises them while the caller's thread reads.
struct live_progress {
  std::atomic<uint32_t> files, directories, compressed, fragmented;
  std::atomic<uint64_t> fragments, bad_fragments;
  std::atomic<uint64_t> total_space, free_space, mft_size;
  std::atomic<int32_t> current_operation;
  std::atomic<uint32_t> pass_number;
  std::atomic<uint64_t> clusters_to_process, processed_clusters;
  // 0 while the job runs; stored last by the engine thread (release), polled by the caller.
  std::atomic<int32_t> completion_status;
  uint8_t* cluster_map;  // set before the engine thread starts
  int32_t cluster_map_size;
  std::atomic<uint64_t> moved_clusters, total_moves;
};

struct job_context;
typedef void (*progress_callback_fn)(job_progress* progress, void* argument);
typedef int (*stop_callback_fn)(void* argument);
typedef int (*termination_check_fn)(job_context* job);

struct job_context {
  char volume_letter;
  int32_t job_kind;
  progress_callback_fn progress_callback;
  stop_callback_fn stop_callback;
  void* callback_argument;
  // Replaced by the caller's thread (time limit) while the engine thread calls it.
  std::atomic<termination_check_fn> termination_check;
  uint64_t start_time;  // ms of nvx_xtime, 0 without a timer
  job_settings settings;
  live_progress progress;
  nvx_volume_description volume;
  nvx_filelist_entry* filelist;
  nvx_free_region* free_regions;
  uint64_t free_regions_count;
  cluster_map map;
  uint64_t total_time, analysis_time, searching_time, moving_time, releasing_time;
  uint32_t tiny_files, small_files, average_files, big_files, huge_files, giant_files;
  // Next whole percentage for the detailed progress trace; steps reset it on the engine thread.
  std::atomic<uint32_t> progress_trigger;
  uint64_t mft_zone_start, mft_zone_length;
  int32_t win_version;  // major x 10 + minor
  int32_t fs_type;      // FS_ below, from the volume's file-system name
  int32_t is_fat;       // FAT12, FAT16, FAT32 or exFAT
  rb_tree* fragmented_files_list;  // entries of `filelist`, most fragments first
  rb_tree* file_blocks_tree;       // every extent by its LCN (optimisation jobs)
  uint64_t clusters_at_once;       // the most clusters one move request moves
  NTSTATUS last_move_status;       // of the latest move request
  nvx_file* opened_volume;         // the volume opened by the running pass for its moves
  uint64_t cut_off_clusters;       // of the files a quick optimisation leaves where they are
};

enum fs_type : int32_t { FS_UNKNOWN, FS_FAT12, FS_FAT16, FS_FAT32, FS_EXFAT, FS_NTFS, FS_UDF };

// Whether the job should stop now (the engine's long loops ask this).
inline int job_termination_check(job_context* job) { return job->termination_check.load()(job); }
