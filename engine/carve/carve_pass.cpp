// The main carving pass: walks the scan ranges block by block, looks for headers, appends blocks to
// the file in progress and finishes files.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include "engine/carve/carving_progress.h"
#include "engine/carve/carving_session.h"
#include "engine/carve/carving_run.h"
#include "engine/disk/base/job_flags.h"
#include "engine/carve/file_finishing.h"
#include "engine/formats/held_output.h"
#include "engine/carve/output_files.h"
#include "engine/carve/used_space/scan_ranges.h"
#include "engine/carve/scan_buffer.h"
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/fs/fat.h"
#include "engine/fs/undelete/directory_log.h"
#include "engine/fs/undelete/fat_directory.h"
#include "engine/fs/undelete/file_entry_list.h"

namespace {

constexpr u64 FAT_FILE_LIMIT = 2147483647;  // 2^31 - 1
constexpr s64 CHECKPOINT_SECONDS = 300;
constexpr int STEP_BACK_LIMIT = 10;
constexpr u32 TAR_HEADER_SIZE = 512;

// A failed write of the file in progress (logged when the file is finished): a file grown too
// large ends there (answer true); any other error ends the pass, to be resumed from the file's start.
bool write_error_ends_file(int error, u64 file_start, carving_run* run, int* result) {
  if (error == EFBIG) return true;
  *result = PASS_WRITE_FAILED;
  run->offset = file_start;
  return false;
}

bool folder_level_error(int error) {
  switch (error) {
    case ENOENT: case ENOTDIR: case EACCES: case EPERM: case EROFS: case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return true;
    default:
      return false;
  }
}

// Three attempts, one and two seconds apart, as a slow removable target may need.
std::FILE* create_with_retries(file_recovery* file, int* error) {
  static const int waits_ms[] = {1000, 2000};
  std::FILE* created = create_output_file(file);
  for (int wait : waits_ms) {
    if (created != nullptr) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    created = create_output_file(file);
  }
  *error = created == nullptr ? errno : 0;
  return created;
}

unsigned long sector_of(const carving_run* run, u64 offset) {
  return static_cast<unsigned long>((offset - run->partition->part_offset) / run->disk->sector_size);
}

// An ext2/ext3 indirect block: a run of consecutive block numbers (or of numbers one indirect
// block apart) followed only by zeros.
bool is_ext2_indirect_block(const u8* block, u32 block_size) {
  const u32 n = block_size / 4;
  if (n < 2) return false;
  auto entry = [block](u32 i) { return le32(block + 4 * i); };
  if (entry(0) == 0) return false;
  const u32 step = entry(1) == entry(0) + n + 1 ? n + 1 : 1;
  u32 i = 0;
  for (; i < n - 1; ++i) {
    if (entry(i + 1) == 0) break;
    if (entry(i) + step != entry(i + 1)) return false;
  }
  for (u32 j = i + 1; j < n; ++j)
    if (entry(j) != 0) return false;
  return true;
}

// How a pass reports: to the caller's window with progress messages, or, in the session form,
// to nobody but the log and the session file.
struct pass_mode {
  job_window window;
  bool with_session;
  carving_clock clock;
};

s64 system_clock() { return std::time(nullptr); }

// The session form tells the log where each file starts; a FAT folder is listed as well.
void log_new_file(const file_recovery& file, const carving_run* run, int verbose, const u8* block) {
  if (verbose > 1) {
    const char* extension = file.extension != nullptr && file.extension[0] != '\0' ? file.extension
                                                                                   : file.tally->descriptor->extension;
    engine_log_info("%s header found at sector %lu\n", extension != nullptr ? extension : "",
                    sector_of(run, file.location.start));
    engine_log_info("file_recovery.location.start=%lu\n",
                    static_cast<unsigned long>(file.location.start / run->disk->sector_size));
  }
  if (verbose > 0 && file_format_is(&file, "fat")) {
    file_entry_list entries;
    init_file_entry_list(&entries);
    fat_dir_entries_to_list(block, run->block_size, 0, &entries);
    if (entries.next != &entries) {
      engine_log_info("Sector %lu\n", static_cast<unsigned long>(file.location.start / run->disk->sector_size));
      engine_log_directory(&entries, nullptr);
    }
    free_file_entry_list(&entries);
  }
}

int run_main_pass(const pass_mode& mode, scan_range* list, carving_run* run, const carving_options* options) {
  const job_window window = mode.window;
  const u32 block_size = run->block_size;
  disk_record* disk = run->disk;
  held_output output;
  scan_buffer scan(run, options->verbose, &output);
  file_recovery& current = scan.current;
  file_recovery& scratch = scan.scratch;
  s64 previous_time = mode.clock();
  s64 next_checkpoint = previous_time + CHECKPOINT_SECONDS;
  scan_range* range = list;
  u64 offset = set_search_start(run, &range, list);
  if (mode.with_session) {
    if (options->verbose > 0) log_scan_ranges(disk->sector_size, list, range, options->verbose);
    if (options->verbose > 1)
      engine_log_info("Reading sector %10llu/%llu\n", static_cast<unsigned long long>(sector_of(run, offset)),
                      static_cast<unsigned long long>((run->partition->part_size - 1) / disk->sector_size));
  }
  scan.start(offset);

  int result = PASS_DONE;
  // A file that lacks bytes is deleted when it is finished; the pass then ends as for a failed write.
  auto finish_current = [&]() {
    const bool written = current.output_file != nullptr;
    const u64 start = current.location.start;
    const int answer = finish_file(window, &range, &offset, &current, run, options, list);
    if (written && output.error() != 0) write_error_ends_file(output.error(), start, run, &result);
    reset_file_recovery(&current);
    if (options->lowmem > 0) forget_old_ranges(range, list);
    return answer;
  };
  int back_count = 0;
  u64 offset_before_back = 0;
  // The format of the file in progress is looked at when its tally changes, not at every block.
  const format_tally* known_tally = nullptr;
  header_test_fn tar_test = nullptr;  // set while a tar file is in progress

  while (range != list) {
    if (carving_stop_requested) break;
    int finished = 0;
    const u64 old_offset = offset;
    scratch.block_size = block_size;

    bool search = true;
    if (current.tally != nullptr) {
      const format_descriptor* format = current.tally->descriptor;
      if (format->min_header_gap > 0 && current.file_size <= format->min_header_gap) {
        search = false;
      } else {
        if (known_tally != current.tally) {
          known_tally = current.tally;
          tar_test = file_format_is(&current, "tar") ? header_test_of(known_tally) : nullptr;
        }
        // A tar member's header block is never the start of another file.
        if (tar_test != nullptr && scan.behind() >= TAR_HEADER_SIZE &&
            tar_test(scan.block - TAR_HEADER_SIZE, scan.read_size, 0, &current, &scratch) != 0) {
          search = false;
          if (options->verbose > 1) engine_log_info("Currently saving a tar file, sector %lu.\n", sector_of(run, offset));
        }
      }
    }

    if (search) {
      const header_search_result found = find_header(scan.block, scan.read_size, 0, &current, &scratch);
      if (found == HEADER_STOPPED_BEFORE_RULE) {
        result = PASS_STOPPED;
        break;
      }
      if (found == HEADER_STOPPED) break;
      if (found == HEADER_FOUND && scratch.tally->descriptor != nullptr) {
        range = split_scan_range_at_header(range, offset, scratch.tally);
        scratch.start_range = range;
        scratch.location.start = offset;
        if (options->verbose > 1) engine_log_info("A known header has been found, recovery of the previous file is finished\n");
        finished = finish_current();
        if (finished == 0 && result == PASS_DONE) {
          copy_file_recovery(&current, &scratch);
          if (mode.with_session) log_new_file(current, run, options->verbose, scan.block);
        }
      }
      if (carving_stop_requested) break;
    }

    if (current.tally != nullptr && finished == 0) {
      const format_descriptor* format = current.tally->descriptor;
      bool dropped = false;
      if (current.output_file == nullptr && current.file_name[0] == '\0') {
        name_output_file(&current, run);
        if (format->recoverable == 1) {
          int error = 0;
          current.output_file = create_with_retries(&current, &error);
          if (current.output_file != nullptr) {
            output.begin(current.output_file);
          } else {
            engine_log_critical("Cannot create file %s: %s\n", current.file_name, std::strerror(error));
            if (folder_level_error(error)) {
              // The folder or its disk refuses every file: end the run instead of retrying forever.
              result = PASS_WRITE_FAILED;
              run->offset = offset;
            } else {
              // Only this name is refused: give up this file and do not come back to its header.
              if (current.start_range != nullptr && current.start_range->start == current.location.start)
                current.start_range->tally = nullptr;
              reset_file_recovery(&current);
              dropped = true;
            }
          }
        }
      }
      if (!dropped && result == PASS_DONE) {
        int data_status = DATA_CHECK_GROW;
        const bool skip_ext2 = (run->status == STATUS_EXT2_ON || run->status == STATUS_EXT2_ON_SAVE_EVERYTHING) &&
                               current.size_on_disk >= u64{12} * block_size && is_ext2_indirect_block(scan.block, block_size);
        if (skip_ext2) {
          range = file_add_data(range, offset, 0);
          current.size_on_disk += block_size;
          if (options->verbose > 1)
            engine_log_info("Skipping sector %10lu/%lu\n", sector_of(run, offset),
                            static_cast<unsigned long>((run->partition->part_size - 1) / disk->sector_size));
          scan.repeat_previous_block();
        } else {
          if (current.output_file != nullptr && !output.append(scan.block, block_size) &&
              write_error_ends_file(output.error(), current.location.start, run, &result))
            data_status = DATA_CHECK_END;
          if (result == PASS_DONE) {
            range = file_add_data(range, offset, 1);
            if (current.data_check != nullptr) data_status = current.data_check(scan.block - block_size, 2 * block_size, &current);
            current.file_size += block_size;
            current.size_on_disk += block_size;
            if (data_status == DATA_CHECK_END && options->verbose > 1) engine_log_info("EOF found\n");
          }
        }
        bool finish = false;
        if (result != PASS_DONE) {
          finish = data_status == DATA_CHECK_END;
        } else if (format->size_limit != 0 && current.file_size >= format->size_limit) {
          engine_log_verbose("File should not be bigger than %llu, stop adding data\n",
                             static_cast<unsigned long long>(format->size_limit));
          finish = true;
        } else if (data_status == DATA_CHECK_END) {
          finish = true;
        } else if (current.file_size + block_size >= FAT_FILE_LIMIT && partition_is_fat(run->partition) != 0) {
          engine_log_verbose("File should not be bigger than %llu, stop adding data\n",
                             static_cast<unsigned long long>(format->size_limit));
          finish = true;
        }
        if (finish) finished = finish_current();
      }
    }

    if (result != PASS_DONE) {
      engine_log_info("Carvelo has been stopped\n");
      break;
    }
    if (finished == 0 && range != list) {
      if (offset + block_size > range->end) {
        range = range->next;
        offset = range->start;
      } else {
        offset += block_size;
      }
      if (offset > offset_before_back) back_count = 0;
    } else if (finished == 1) {
      offset_before_back = offset;
      if (back_count >= STEP_BACK_LIMIT)
        back_count = 0;
      else if (step_back_to_header(list, &range, &offset) == 0)
        ++back_count;
      else
        back_count = 0;
    }
    if (range == list) {
      finished = finish_current();
      if (result != PASS_DONE) engine_log_info("Carvelo has been stopped\n");
      if (range == list || result != PASS_DONE) break;
    }

    if (scan.step(offset, old_offset, finished == 1)) continue;
    if (carving_stop_requested) break;
    const s64 now = mode.clock();
    if (now > previous_time) {
      previous_time = now;
      if (!mode.with_session) result = report_progress(run->pass, run, offset, now, window);
      run->offset = current.tally != nullptr ? current.location.start : offset;
      if (now >= next_checkpoint) {
        if (mode.with_session) session_save(list, run, options);
        next_checkpoint = now + CHECKPOINT_SECONDS;
      }
    }
  }

  // A stopped or failed pass still closes the file in progress: it is kept or deleted, never left half.
  if (current.tally != nullptr) finish_current();
  return result;
}

}  // namespace

int carve_pass(job_window window, scan_range* list, carving_run* run, const carving_options* options) {
  return run_main_pass({window, false, system_clock}, list, run, options);
}

int carve_pass_with_session(scan_range* list, carving_run* run, const carving_options* options, carving_clock clock) {
  return run_main_pass({nullptr, true, clock != nullptr ? clock : system_clock}, list, run, options);
}
