#pragma once
// The part of the disk a carving run still has to explain: an ordered, circular list of
// non-overlapping byte ranges behind a head node owned by the run.
#include "engine/disk/base/engine_types.h"

struct disk_record;
struct partition_record;
struct format_tally;
struct file_extent;

struct scan_range {
  scan_range* next;
  scan_range* prev;
  u64 start;
  u64 end;  // inclusive
  format_tally* tally;  // a known header starts at `start` and its file was not kept
  u32 is_data;          // 0: blocks skipped inside a file
};

// Makes the head of an empty list.
void init_scan_range_head(scan_range* head);
// Appends the partition's range, clipped to the disk; an empty partition adds nothing.
void init_scan_ranges(const partition_record* partition, const disk_record* disk, scan_range* list);
// Frees every range of the list (the head stays, empty).
void free_scan_ranges(scan_range* list);
// Appends [start, end] with the given tally and kind.
scan_range* append_scan_range(scan_range* list, u64 start, u64 end, format_tally* tally, u32 is_data);

scan_range* split_scan_range_at_header(scan_range* range, u64 offset, format_tally* tally);
scan_range* file_add_data(scan_range* range, u64 offset, u32 is_data);
// Removes a kept file's blocks from its start range on; returns where the scan goes on.
scan_range* consume_file_blocks(u32 block_size, u32 sector_size, scan_range* list, scan_range* start,
                                u64 file_size);
// consume_file_blocks with the log line "name\t ranges\n".
scan_range* log_and_consume_file_blocks(const char* file_name, u32 block_size, u32 sector_size, scan_range* list,
                                        scan_range* start, u64 file_size);
// Makes the scan restart at the block of a rejected file that holds error_offset; none when it cannot.
scan_range* split_at_error_block(scan_range* start, scan_range* list, u64 error_offset, u32 block_size);
// Removes [start, end]; when given, the current range and offset move out of the removed bytes.
void remove_scan_interval(scan_range* list, u64 start, u64 end, scan_range** current, u64* offset);
// Removes every extent of a kept file, each widened to whole blocks from its own start; the
// current range and offset move out of the removed bytes.
void consume_file_extents(scan_range* list, const file_extent* extents, u32 block_size, scan_range** current,
                          u64* offset);
// Makes a range begin at a rejected file's start and carry its tally, so later passes try it
// again; when the offset has left the current range, the next range becomes current.
void mark_rejected_file_start(scan_range* list, u64 start, format_tally* tally, scan_range** current, u64 offset);
// Moves every range's start up onto the grid start_offset + k * block_size.
void align_scan_ranges(scan_range* list, u64 start_offset, u32 block_size);
scan_range* range_containing(scan_range* list, u64 offset);
// Steps back to an earlier range that starts with a header not yet kept: 0 found, -1 not.
int step_back_to_header(scan_range* list, scan_range** current, u64* offset);
void forget_old_ranges(scan_range* current, scan_range* list);
void log_scan_ranges(u32 sector_size, scan_range* list, const scan_range* current, int verbose);
