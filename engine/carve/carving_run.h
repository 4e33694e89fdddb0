#pragma once
// The state of one carving run and the settings its passes share.
#include "engine/formats/file_recovery.h"
#include "engine/disk/base/job_messages.h"

struct disk_record;
struct partition_record;
struct partition_list;
struct format_choice_row;
struct scan_range;

enum carving_status : u32 {
  STATUS_FIND_OFFSET = 0,
  STATUS_UNFORMAT = 1,
  STATUS_EXT2_ON = 2,
  STATUS_EXT2_ON_BF = 3,
  STATUS_EXT2_OFF = 4,
  STATUS_EXT2_OFF_BF = 5,
  STATUS_EXT2_ON_SAVE_EVERYTHING = 6,
  STATUS_EXT2_OFF_SAVE_EVERYTHING = 7,
  STATUS_QUIT = 8,
};

// Results of a pass.
enum pass_result : int {
  PASS_DONE = 0,
  PASS_STOPPED = 1,
  PASS_CREATE_FAILED = 2,
  PASS_WRITE_FAILED = 3,
};

constexpr u64 NO_RESUME_OFFSET = ~u64{0};

struct carving_run {
  char* device_text;
  char* command_text;
  disk_record* disk;
  partition_record* partition;
  u32 free_space_only;
  u32 block_size;
  u32 pass;
  u32 status;
  s64 start_time;
  const char* output_folder;
  u32 folder_number;
  u32 files_saved;
  format_tally* tallies;
  u64 offset;
};

struct carving_options {
  int paranoid;
  int keep_corrupted_file;
  u32 mode_ext2;
  u32 expert;
  u32 lowmem;
  int verbose;
  format_choice_row* format_choices;
};

inline bool is_save_everything_status(u32 status) {
  return status == STATUS_EXT2_ON_SAVE_EVERYTHING || status == STATUS_EXT2_OFF_SAVE_EVERYTHING;
}
inline bool is_brute_force_status(u32 status) { return status == STATUS_EXT2_ON_BF || status == STATUS_EXT2_OFF_BF; }

// The carving job: -1 refused (hidden disk area), 1 stopped at the start of a cycle, 0 done.
int run_carving(const char* output_folder, job_window window, disk_record* disk, partition_record* partition);
// The same run; with free_space_only set, the clusters that the partition's file system uses
// are not carved and its cluster size is the block size.
int carve_partition(const char* output_folder, job_window window, disk_record* disk, partition_record* partition,
                    u32 free_space_only);
// The main pass.
int carve_pass(job_window window, scan_range* list, carving_run* run, const carving_options* options);
// Seconds since 1970.
using carving_clock = s64 (*)();
// The main pass for a caller without window: no progress messages, more log lines with verbose,
// and the session file written every 300 seconds by the clock (none: the system's).
int carve_pass_with_session(scan_range* list, carving_run* run, const carving_options* options,
                            carving_clock clock = nullptr);
void next_carving_status(carving_run* run, const carving_options* options);
const char* carving_status_name(u32 status);
// Where a pass starts; *current receives the range that holds it.
u64 set_search_start(carving_run* run, scan_range** current, scan_range* list);
// A partition record that covers the whole disk ("Whole disk"), for carving a disk or image as is.
partition_record* whole_disk_target(const disk_record* disk);
// The disk's partitions as its scheme reads them, with a whole-disk target among them (options
// may be none).
partition_list* list_carving_targets(const carving_options* options, disk_record* disk);
