/*
 * Works out on which grid the files of a disk start, in two steps that share the scan range list.
 * The pass walks the ranges in steps of run->block_size, splits a range wherever a header is found
 * and leaves the format's tally on the new piece; no file is written. The second step then halves
 * a candidate size until all the marks agree. So the pass must come first, on the same list.
 */
#include "engine/carve/block_size_finder.h"

#include <ctime>

#include "engine/carve/carving_progress.h"
#include "engine/carve/carving_run.h"
#include "engine/disk/base/job_flags.h"
#include "engine/formats/file_recovery.h"
#include "engine/carve/used_space/scan_ranges.h"
#include "engine/carve/scan_buffer.h"
#include "engine/formats/signature_index.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"

namespace {

constexpr u32 HEADERS_WANTED = 10;
constexpr u32 LARGEST_BLOCK = 65536;
constexpr u32 TAR_HEADER_SIZE = 512;

// The same rules as the main pass: no search inside the header gap or on a tar member's header.
bool may_search(const scan_buffer& scan, file_recovery* scratch) {
  const file_recovery* current = &scan.current;
  if (current->tally == nullptr) return true;
  const format_descriptor* format = current->tally->descriptor;
  if (format->min_header_gap > 0 && current->file_size <= format->min_header_gap) return false;
  // The test reads the 512 bytes before the current block, so at least that many must lie behind
  // it in the buffer.
  if (file_format_is(current, "tar") && scan.behind() >= TAR_HEADER_SIZE) {
    header_test_fn tar_test = header_test_of(current->tally);
    if (tar_test != nullptr && tar_test(scan.block - TAR_HEADER_SIZE, scan.read_size, 1, current, scratch) != 0)
      return false;
  }
  return true;
}

}  // namespace

int find_block_size_pass(carving_run* run, const carving_options* options, scan_range* list, job_window window) {
  const u32 block_size = run->block_size;
  disk_record* disk = run->disk;
  run->files_saved = 0;
  scan_buffer scan(run, options->verbose, nullptr);
  file_recovery& current = scan.current;
  file_recovery& scratch = scan.scratch;
  s64 previous_time = std::time(nullptr);
  scan_range* range = list->next;
  u64 offset = range->start;
  if (options->verbose > 0) log_scan_ranges(disk->sector_size, list, range, options->verbose);
  scan.start(offset);

  int result = PASS_DONE;
  while (range != list) {
    if (carving_stop_requested) {
      result = PASS_STOPPED;
      break;
    }
    const u64 old_offset = offset;
    scratch.block_size = block_size;
    if (may_search(scan, &scratch)) {
      const header_search_result found = find_header(scan.block, scan.read_size, 1, &current, &scratch);
      if (found == HEADER_STOPPED || found == HEADER_STOPPED_BEFORE_RULE) {
        result = PASS_STOPPED;
        break;
      }
      if (found == HEADER_FOUND && scratch.tally->descriptor != nullptr) {
        range = split_scan_range_at_header(range, offset, scratch.tally);
        // Counts headers here, not files; next_carving_status sets it back to 0 before carving.
        ++run->files_saved;
        copy_file_recovery(&current, &scratch);
      }
    }
    // Nothing is saved, but the sizes must still grow: the header gap rule and the size limit
    // depend on them.
    if (current.tally != nullptr) {
      int data_status = DATA_CHECK_GROW;
      // The check gets the previous and the current block as one window, and file_size does not
      // yet count the current one.
      if (current.data_check != nullptr)
        data_status = current.data_check(scan.block - block_size, 2 * block_size, &current);
      current.file_size += block_size;
      current.size_on_disk += block_size;
      const u64 limit = current.tally->descriptor->size_limit;
      if (data_status == DATA_CHECK_END || (limit != 0 && current.file_size >= limit)) reset_file_recovery(&current);
    }

    if (run->files_saved < HEADERS_WANTED) {
      // The end is inclusive: in a range 0 to 1023 with 512-byte blocks, offset 512 is the last
      // block, as 1024 > 1023.
      if (offset + block_size > range->end) {
        range = range->next;
        offset = range->start;
      } else {
        offset += block_size;
      }
    } else {
      range = list;
    }
    if (range == list) {
      reset_file_recovery(&current);
      break;
    }

    if (scan.step(offset, old_offset, false)) continue;
    if (carving_stop_requested) {
      result = PASS_STOPPED;
      break;
    }
    const s64 now = std::time(nullptr);
    if (now > previous_time) {
      previous_time = now;
      if (report_progress(0, run, offset, now, window) != 0) {
        engine_log_info("Carvelo has been stopped\n");
        break;
      }
    }
  }
  return result;
}

u32 find_block_size(scan_range* list, u32 sector_size, u64* start_offset) {
  *start_offset = 0;
  if (list->next == list) return sector_size;
  u32 block = LARGEST_BLOCK;
  u64 grid = list->next->start % block;
  // Each mismatch halves the size and takes the grid from that header, so earlier headers must be
  // checked again. With a first range at 0 and headers at 4096 and 12288, the size goes 32768,
  // 16384, 8192 and settles there with grid 4096.
  for (bool changed = true; changed;) {
    changed = false;
    for (scan_range* range = list->next; range != list; range = range->next) {
      if (range->tally != nullptr && range->start % block != grid && block > sector_size && block > 1) {
        block /= 2;
        grid = range->start % block;
        changed = true;
      }
    }
  }
  *start_offset = grid;
  return block;
}
