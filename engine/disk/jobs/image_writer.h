#pragma once
// The partition image: a byte-for-byte copy of one partition into a file, going on over
// unreadable areas of a failing disk (large zones, a long jump after a bad one, then a
// backward fill of the gap sector by sector).
#include <cstdio>

#include "engine/disk/base/engine_types.h"
#include "engine/disk/base/job_messages.h"

struct disk_record;
struct partition_record;

constexpr u32 IMAGE_ZONE_SIZE = 131072;
constexpr u64 IMAGE_SKIP_DISTANCE = 10485760;

// 0 complete, 1 stopped by image_stop_requested, -1 the file cannot be created, -2 a write
// to it failed. Reports WM_IMAGE_PROGRESS to the window when one is given.
int write_partition_image(const char* path, job_window window, disk_record* disk, const partition_record* partition);
// The same copy with no window, no progress and no stop: 0, -1 or -2.
int write_partition_image_quiet(const partition_record* partition, disk_record* disk, const char* path);
// Fills the gap (before, after) of a skip backwards, one sector at a time, until a sector
// cannot be read or written.
void reread_skipped_sectors(std::FILE* image, disk_record* disk, const partition_record* partition, u64 before,
                            u64 after);
void request_image_stop();
