#include "engine/carve/block_size_finder.h"

#include <cstring>
#include <ctime>

#include "engine/carve/carving_progress.h"
#include "engine/carve/carving_run.h"
#include "engine/disk/jobs/job_flags.h"
#include "engine/carve/file_recovery.h"
#include "engine/carve/scan_ranges.h"
#include "engine/carve/scan_read.h"
#include "engine/carve/signature_index.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/helpers/engine_alloc.h"
#include "engine/disk/helpers/engine_log.h"
#include "engine/disk/tables/partition_record.h"

namespace {

constexpr u32 HEADERS_WANTED = 10;
constexpr u32 LARGEST_BLOCK = 65536;
constexpr u32 MIN_READ_SIZE = 65536;
constexpr u32 TAR_HEADER_SIZE = 512;

// The same rules as the main pass: no search inside the header gap or on a tar member's header.
bool may_search(const file_recovery* current, const u8* block, const u8* buffer, u32 read_size,
                file_recovery* scratch) {
  if (current->tally == nullptr) return true;
  const format_descriptor* format = current->tally->descriptor;
  if (format->min_header_gap > 0 && current->file_size <= format->min_header_gap) return false;
  if (file_format_is(current, "tar") && static_cast<std::size_t>(block - buffer) >= TAR_HEADER_SIZE) {
    header_test_fn tar_test = header_test_of(current->tally);
    if (tar_test != nullptr && tar_test(block - TAR_HEADER_SIZE, read_size, 1, current, scratch) != 0) return false;
  }
  return true;
}

}  // namespace

int find_block_size_pass(carving_run* run, const carving_options* options, scan_range* list, job_window window) {
  const u32 block_size = run->block_size;
  const u32 read_size = block_size > MIN_READ_SIZE ? block_size : MIN_READ_SIZE;
  disk_record* disk = run->disk;
  run->files_saved = 0;
  file_recovery current;
  file_recovery scratch;
  std::memset(&current, 0, sizeof current);
  std::memset(&scratch, 0, sizeof scratch);
  reset_file_recovery(&current);
  reset_file_recovery(&scratch);
  current.block_size = block_size;

  u8* const buffer = static_cast<u8*>(engine_alloc(block_size + SCAN_READ_SIZE));
  const u8* const buffer_end = buffer + block_size + SCAN_READ_SIZE;
  u8* block = buffer + block_size;
  s64 previous_time = std::time(nullptr);
  scan_range* range = list->next;
  u64 offset = range->start;
  if (options->verbose > 0) log_scan_ranges(disk->sector_size, list, range, options->verbose);
  read_scan_area(disk, block, SCAN_READ_SIZE, offset);

  int result = PASS_DONE;
  while (range != list) {
    if (carving_stop_requested) {
      result = PASS_STOPPED;
      break;
    }
    const u64 old_offset = offset;
    scratch.block_size = block_size;
    if (may_search(&current, block, buffer, read_size, &scratch)) {
      const header_search_result found = find_header(block, read_size, 1, &current, &scratch);
      if (found == HEADER_STOPPED || found == HEADER_STOPPED_BEFORE_RULE) {
        result = PASS_STOPPED;
        break;
      }
      if (found == HEADER_FOUND && scratch.tally->descriptor != nullptr) {
        range = split_scan_range_at_header(range, offset, scratch.tally);
        ++run->files_saved;
        copy_file_recovery(&current, &scratch);
      }
    }
    if (current.tally != nullptr) {
      int data_status = DATA_CHECK_GROW;
      if (current.data_check != nullptr) data_status = current.data_check(block - block_size, 2 * block_size, &current);
      current.file_size += block_size;
      current.size_on_disk += block_size;
      const u64 limit = current.tally->descriptor->size_limit;
      if (data_status == DATA_CHECK_END || (limit != 0 && current.file_size >= limit)) reset_file_recovery(&current);
    }

    if (run->files_saved < HEADERS_WANTED) {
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

    block += block_size;
    if (offset == old_offset + block_size && block + read_size <= buffer_end) continue;
    std::memcpy(buffer, block - block_size, block_size);
    block = buffer + block_size;
    if (options->verbose > 1)
      engine_log_info("Reading sector %10llu/%llu\n",
                      static_cast<unsigned long long>((offset - run->partition->part_offset) / disk->sector_size),
                      static_cast<unsigned long long>((run->partition->part_size - 1) / disk->sector_size));
    read_scan_area(disk, block, SCAN_READ_SIZE, offset);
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
  engine_free(buffer);
  return result;
}

u32 find_block_size(scan_range* list, u32 sector_size, u64* start_offset) {
  *start_offset = 0;
  if (list->next == list) return sector_size;
  u32 block = LARGEST_BLOCK;
  u64 grid = list->next->start % block;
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
