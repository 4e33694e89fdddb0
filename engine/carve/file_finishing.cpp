/*
 * Settles a carved file once its data has ended. finish_output_file decides whether the output
 * stays and leaves its verdict in file_size, where 0 means rejected. The two finish functions then
 * read that size to take the file's blocks out of the scan ranges or to deal with a rejected
 * start, one from the starting range and the other from the extent list. Both free the extents,
 * and both reset the record unless the answer is -1, when the caller still needs it.
 */
#include "engine/carve/file_finishing.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/carve/carving_run.h"
#include "engine/carve/file_extents.h"
#include "engine/formats/file_recovery.h"
#include "engine/carve/output_files.h"
#include "engine/carve/used_space/scan_ranges.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_log.h"

void finish_output_file(file_recovery* file, carving_run* run, int paranoid, job_window window) {
  const bool save_everything = is_save_everything_status(run->status);
  if (!save_everything) {
    // The check runs first because it may change the size; the disk limits and the minimum below
    // then judge the size it decided.
    if (file->tally != nullptr && file->file_check != nullptr && paranoid > 0) file->file_check(file);
    if (file->file_size > run->disk->disk_size) file->file_size = run->disk->disk_size;
    if (file->file_size > run->disk->real_size) file->file_size = run->disk->real_size;
    // A size of 0 is already a rejection, so it is not logged as too small.
    if (file->tally != nullptr && file->file_size > 0 && file->file_size < file->min_size) {
      engine_log_info("File too small ( %llu < %llu), reject it\n", static_cast<unsigned long long>(file->file_size),
                      static_cast<unsigned long long>(file->min_size));
      file->file_size = 0;
      file->size_on_disk = 0;
    }
  }
  // Only now is the size known: what the pass still holds of a kept file is written up to it.
  const int error = file->file_size != 0 ? end_output_file(file->output_file, file->file_size)
                                         : drop_output_file(file->output_file);
  if (error != 0) {
    engine_log_critical("Cannot write to file %s: %s\n", file->file_name, std::strerror(error));
    // A file too large for the output's file system keeps what was written; after any other
    // failure it lacks bytes, so it is not kept.
    if (error != EFBIG) {
      file->file_size = 0;
      file->size_on_disk = 0;
    }
  }
  // Reached for a rejected file and also after a failed write that cleared the size. The file is
  // closed before it is removed, since Windows does not delete a file that this process still
  // holds open through stdio.
  if (file->file_size == 0) {
    std::fclose(file->output_file);
    file->output_file = nullptr;
    std::remove(file->file_name);
    return;
  }
  std::fclose(file->output_file);
  file->output_file = nullptr;
  // The stream is closed and cleared by now, so the hook works from file_name.
  if (file->file_rename != nullptr) file->file_rename(file);
  // Saved files are counted in every pass, but the tally and the message are skipped when
  // everything is saved.
  ++run->files_saved;
  if (save_everything) return;
  if (file->tally != nullptr) ++file->tally->recovered;
  static const char no_extension[] = "";
  const char* extension = file->extension != nullptr ? file->extension : no_extension;
  send_job_message(window, WM_CARVE_PROGRESS, CARVE_FILE_SAVED, reinterpret_cast<std::intptr_t>(extension));
}

int finish_file(job_window window, scan_range** range, u64* offset, file_recovery* file, carving_run* run,
                const carving_options* options, scan_range* list) {
  if (file->output_file != nullptr) finish_output_file(file, run, options->paranoid, window);
  int answer = 0;
  // Without a tally no format was recognised, so the ranges, range and offset stay as they are.
  if (file->tally != nullptr) {
    if (file->file_size != 0) {
      *range = log_and_consume_file_blocks(file->file_name, run->block_size, run->disk->sector_size, list,
                                           file->start_range, file->file_size);
      *offset = (*range)->start;
      answer = 1;
    } else if (file->error_offset != 0) {
      // The split may give no range; the answer then stays 0 and the record is reset like any
      // other rejected one.
      scan_range* restart = split_at_error_block(file->start_range, list, file->error_offset, run->block_size);
      if (restart != nullptr) {
        *range = restart;
        *offset = restart->start;
        answer = -1;
      }
    }
  }
  free_file_extents(file);
  if (answer != -1) reset_file_recovery(file);
  return answer;
}

int finish_file_with_extents(scan_range** range, u64* offset, file_recovery* file, carving_run* run,
                             scan_range* list) {
  // Passes 1 for paranoid, so a format's check is not subject to the options here.
  if (file->output_file != nullptr) finish_output_file(file, run, 1, nullptr);
  int answer = 0;
  if (file->tally != nullptr) {
    // Must come before the log and the consuming, so that blocks past the file's end stay to be
    // scanned. For a rejected file the size is 0 and this frees the whole list; location.start
    // lives in the head and remains usable below.
    truncate_block_list(&file->location, file->file_size);
    if (file->file_size != 0) {
      log_file_extents(file->file_name, &file->location, run->disk->sector_size);
      consume_file_extents(list, &file->location, run->block_size, range, offset);
      answer = 1;
    } else {
      mark_rejected_file_start(list, file->location.start, file->tally, range, *offset);
      // No error block is looked up here, unlike in finish_file: a set error offset alone gives
      // -1, and the record keeps it for the caller.
      if (file->error_offset != 0) answer = -1;
    }
  }
  free_file_extents(file);
  if (answer != -1) reset_file_recovery(file);
  return answer;
}
