/*
 * Edits a sorted, circular, doubly linked list of inclusive byte ranges while files are found,
 * kept or rejected. A list begins with init_scan_range_head, gets the clipped partition from
 * init_scan_ranges and is then split at headers and at skipped blocks. The consume functions take
 * a kept file's bytes out, while a rejected file leaves its tally on the range at its start, where
 * step_back_to_header can find it. Ranges are heap nodes freed on removal, so a caller must go on
 * with the returned pointer or the updated current and offset.
 */
#include "engine/carve/used_space/scan_ranges.h"

#include "engine/formats/file_recovery.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"

namespace {

constexpr u64 STEP_BACK_BYTES = 1073741824;  // 1 GiB
// Whichever limit is reached first ends the step back: this many ranges looked at, or
// STEP_BACK_BYTES of untagged ranges passed.
constexpr int STEP_BACK_RANGES = 10;
constexpr int KEPT_OLD_RANGES = 10000;

u64 range_size(const scan_range* range) { return range->end - range->start + 1; }

// The node is not linked here; the caller puts it in a list, and unlink_and_free releases it.
scan_range* new_range(u64 start, u64 end, format_tally* tally, u32 is_data) {
  auto* range = engine_new<scan_range>();
  range->start = start;
  range->end = end;
  range->tally = tally;
  range->is_data = is_data;
  return range;
}

void insert_after(scan_range* position, scan_range* range) {
  range->prev = position;
  range->next = position->next;
  // The old successor must get its new neighbour before position->next is overwritten, because
  // that link is the way to reach it.
  position->next->prev = range;
  position->next = range;
}

void unlink_and_free(scan_range* range) {
  range->prev->next = range->next;
  range->next->prev = range->prev;
  engine_free(range);
}

unsigned long sectors(u64 offset, u32 sector_size) { return static_cast<unsigned long>(offset / sector_size); }

}  // namespace

void init_scan_range_head(scan_range* head) {
  *head = scan_range{};
  // An empty list links to itself, so inserting and unlinking need no null checks and a walk ends
  // when it meets the head.
  head->next = head;
  head->prev = head;
}

scan_range* append_scan_range(scan_range* list, u64 start, u64 end, format_tally* tally, u32 is_data) {
  scan_range* range = new_range(start, end, tally, is_data);
  // The head's prev is the last range, so this adds at the end; callers append in ascending order
  // to keep the list sorted.
  insert_after(list->prev, range);
  return range;
}

void init_scan_ranges(const partition_record* partition, const disk_record* disk, scan_range* list) {
  // An empty partition (or one wholly past the disk's end) leaves nothing to scan; computing its
  // end as start - 1 would wrap at offset 0 and make the range cover the whole disk.
  if (partition->part_size == 0) return;
  const u64 start = partition->part_offset;
  u64 end = start + partition->part_size - 1;
  // The smaller of the two sizes wins: 10000 bytes from offset 512 with disk_size 8192 and
  // real_size 2048 end at 2047.
  if (end > disk->disk_size - 1) end = disk->disk_size - 1;
  if (end > disk->real_size - 1) end = disk->real_size - 1;
  if (end < start) return;
  append_scan_range(list, start, end, nullptr, 1);
}

void free_scan_ranges(scan_range* list) {
  while (list->next != list) unlink_and_free(list->next);
}

// The given node keeps the bytes before offset and its own tally, and the new node takes the rest
// with the header's tally. An offset outside the range changes nothing.
scan_range* split_scan_range_at_header(scan_range* range, u64 offset, format_tally* tally) {
  if (range == nullptr) return nullptr;
  if (offset == range->start) {
    range->tally = tally;
    range->is_data = 1;
    return range;
  }
  if (offset < range->start || offset > range->end) return range;
  scan_range* split = new_range(offset, range->end, tally, 1);
  insert_after(range, split);
  range->end = offset - 1;
  return split;
}

scan_range* file_add_data(scan_range* range, u64 offset, u32 is_data) {
  if (offset < range->start || offset > range->end) {
    engine_log_critical("file_add_data: bug\n");
    return range;
  }
  if (offset == range->start) {
    range->is_data = is_data;
    return range;
  }
  // Only a change of kind needs a border, so blocks of the same kind stay together in one range.
  if (range->is_data == is_data) return range;
  scan_range* split = new_range(offset, range->end, nullptr, is_data);
  insert_after(range, split);
  range->end = offset - 1;
  return split;
}

// Frees ranges from start on until the data ranges among them cover the file. Skipped ranges on
// the way are freed too, logged in parentheses and not counted. A file_size of 0 removes nothing
// and returns start.
scan_range* consume_file_blocks(u32 block_size, u32 sector_size, scan_range* list, scan_range* start,
                                u64 file_size) {
  // With 512-byte blocks a file of 1500 bytes rounds to 1536; after a first range of 1024 bytes,
  // the next one loses its first 512.
  const u64 rounded = (file_size + block_size - 1) / block_size * block_size;
  u64 consumed = 0;
  for (scan_range* range = start; range != list;) {
    if (consumed >= file_size) return range;
    scan_range* next = range->next;
    if (range->is_data) {
      if (consumed + range_size(range) > rounded) {
        const u64 kept_from = range->start + (rounded - consumed);
        engine_log_info(" %lu-%lu", sectors(range->start, sector_size), sectors(kept_from - 1, sector_size));
        // The tally described a header at the old start, so it cannot stay once the start moves.
        range->start = kept_from;
        range->tally = nullptr;
        range->is_data = 1;
        return range;
      }
      consumed += range_size(range);
      engine_log_info(" %lu-%lu", sectors(range->start, sector_size), sectors(range->end, sector_size));
    } else {
      engine_log_info(" (%lu-%lu)", sectors(range->start, sector_size), sectors(range->end, sector_size));
    }
    unlink_and_free(range);
    range = next;
  }
  return list;
}

scan_range* log_and_consume_file_blocks(const char* file_name, u32 block_size, u32 sector_size, scan_range* list,
                                        scan_range* start, u64 file_size) {
  engine_log_info("%s\t", file_name != nullptr ? file_name : "?");
  scan_range* next = consume_file_blocks(block_size, sector_size, list, start, file_size);
  engine_log_info("\n");
  return next;
}

// Turns an offset within the file into a disk position by counting data ranges only. With 512-byte
// blocks an error at 1100 gives target 1024, and a tagged range 0-8191 is cut into 0-1023 and
// 1024-8191. Only a range with a tally is cut; otherwise the result is null and the list is
// unchanged.
scan_range* split_at_error_block(scan_range* start, scan_range* list, u64 error_offset, u32 block_size) {
  const u64 target = error_offset / block_size * block_size;
  u64 consumed = 0;
  scan_range* found = nullptr;
  for (scan_range* range = start; range != list && consumed < error_offset; range = range->next) {
    if (!range->is_data) continue;
    if (consumed + range_size(range) <= target) {
      consumed += range_size(range);
      continue;
    }
    if (target > consumed) {
      found = range;
      break;
    }
  }
  if (found == nullptr || found->tally == nullptr) return nullptr;
  const u64 restart = found->start + (target - consumed);
  scan_range* next = found->next;
  // An untagged range that follows without a gap is extended backwards, which avoids two adjacent
  // nodes for the same unexplained bytes.
  if (next != list && next->start == found->end + 1 && next->tally == nullptr) {
    next->start = restart;
    found->end = restart - 1;
    return next;
  }
  scan_range* split = new_range(restart, found->end, nullptr, 1);
  insert_after(found, split);
  found->end = restart - 1;
  return split;
}

// Handles four overlaps: a range wholly inside is freed, one cut at its front loses its tally, one
// cut at its end keeps it, and one that surrounds the interval becomes two, of which the front
// keeps the tally.
void remove_scan_interval(scan_range* list, u64 start, u64 end, scan_range** current, u64* offset) {
  if (start > end) return;
  for (scan_range* range = list->next; range != list;) {
    scan_range* next = range->next;
    if (range->end < start || range->start > end) {
      range = next;
      continue;
    }
    if (range->start >= start && range->end <= end) {
      unlink_and_free(range);
    } else if (range->start >= start) {
      range->start = end + 1;
      range->tally = nullptr;
    } else if (range->end <= end) {
      range->end = start - 1;
    } else {
      insert_after(range, new_range(end + 1, range->end, nullptr, range->is_data));
      range->end = start - 1;
      next = range->next->next;
    }
    range = next;
  }
  if (current == nullptr || offset == nullptr) return;
  // The current range may have been freed above, so it is looked up again from the offset alone.
  // An offset that lands in a gap moves up to the next range; with no range left, current becomes
  // the head.
  if (*offset >= start && *offset <= end) *offset = end + 1;
  for (scan_range* range = list->next; range != list; range = range->next) {
    if (range->end < *offset) continue;
    *current = range;
    if (range->start > *offset) *offset = range->start;
    return;
  }
  *current = list;
}

void consume_file_extents(scan_range* list, const file_extent* extents, u32 block_size, scan_range** current,
                          u64* offset) {
  // The extents form a circular list behind a head, whose null next means that it was never
  // linked.
  if (extents->next == nullptr || block_size == 0) return;
  for (const file_extent* e = extents->next; e != extents; e = e->next) {
    if (e->end < e->start) continue;
    // The last block's bytes past the extent, computed without passing 2^64.
    const u64 whole = (e->end - e->start) / block_size * block_size;
    const u64 limit = ~u64{0} - e->start;
    // For an extent 1000-1999 and 512-byte blocks, whole is 512 and the end becomes 1000 + 512 +
    // 511 = 2023, which is two full blocks.
    const u64 end = whole > limit || block_size - 1 > limit - whole ? ~u64{0} : e->start + whole + (block_size - 1);
    remove_scan_interval(list, e->start, end, current, offset);
  }
}

void mark_rejected_file_start(scan_range* list, u64 start, format_tally* tally, scan_range** current, u64 offset) {
  for (scan_range* range = list->next; range != list; range = range->next) {
    if (range->start > start || range->end < start) continue;
    split_scan_range_at_header(range, start, tally);
    break;
  }
  // The split may have shortened the current range. If 0-4095 is split at 1024 while offset is
  // 2048, current ends at 1023 and must move on to the new range.
  if (*current != list && offset > (*current)->end) *current = (*current)->next;
}

void align_scan_ranges(scan_range* list, u64 start_offset, u32 block_size) {
  const u64 grid = start_offset % block_size;
  for (scan_range* range = list->next; range != list;) {
    scan_range* next = range->next;
    // Distance past the last grid point. For start 1000, grid 512 and blocks of 4096 it is 488, so
    // the start moves up by 3608 to 4608.
    const u64 misalignment = (range->start % block_size + block_size - grid) % block_size;
    if (misalignment != 0) {
      range->start += block_size - misalignment;
      range->tally = nullptr;
    }
    if (range->start >= range->end) unlink_and_free(range);
    range = next;
  }
}

scan_range* range_containing(scan_range* list, u64 offset) {
  for (scan_range* range = list->next; range != list; range = range->next)
    if (range->start <= offset && offset <= range->end) return range;
  // An offset in a gap gives the first range, and an empty list gives the head itself, so callers
  // compare the result with list.
  return list->next;
}

// The search begins before the current range, so repeated calls move to ever earlier headers. On
// -1 both current and offset keep their values.
int step_back_to_header(scan_range* list, scan_range** current, u64* offset) {
  u64 passed = 0;
  int examined = 0;
  for (scan_range* range = (*current)->prev; range != list && examined < STEP_BACK_RANGES && passed < STEP_BACK_BYTES;
       range = range->prev) {
    ++examined;
    if (range->tally != nullptr) {
      *current = range;
      *offset = range->start;
      return 0;
    }
    passed += range_size(range);
  }
  return -1;
}

void forget_old_ranges(scan_range* current, scan_range* list) {
  scan_range* oldest_kept = current;
  // Stops early at the first range of the list, in which case nothing is freed below.
  for (int i = 0; i < KEPT_OLD_RANGES && oldest_kept->prev != list; ++i) oldest_kept = oldest_kept->prev;
  while (list->next != oldest_kept) unlink_and_free(list->next);
}

void log_scan_ranges(u32 sector_size, scan_range* list, const scan_range* current, int verbose) {
  u64 unknown_sectors = 0;
  unsigned long rejected = 0;
  for (scan_range* range = list->next; range != list; range = range->next) {
    if (range->tally != nullptr) {
      // Logging also counts: a second call would add the same ranges to not_recovered again.
      ++range->tally->not_recovered;
      ++rejected;
    }
    // For whole sectors this gives their exact number, as in 0-511: (511 + 511) / 512 = 1.
    unknown_sectors += (range->end - range->start + sector_size - 1) / sector_size;
    if (verbose > 0) {
      const char* extension = range->tally != nullptr ? range->tally->descriptor->extension : "(null)";
      engine_log_info("%s%lu-%lu: %s\n", range == current ? "* " : "", sectors(range->start, sector_size),
                      sectors(range->end, sector_size), extension);
    }
  }
  engine_log_info("%llu sectors contains unknown data, %lu invalid files found %s.\n",
                  static_cast<unsigned long long>(unknown_sectors), rejected, "and rejected");
}
