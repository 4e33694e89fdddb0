#pragma once
// A carved file's blocks kept as a list of extents (behind the record's `location`) instead of
// being tracked in the scan ranges.
#include "engine/disk/base/engine_types.h"

struct file_extent;

// Flag of an extent that holds the file's bytes; other extents are blocks skipped inside it.
constexpr u32 EXTENT_DATA = 1;

// Cuts the list to `size` bytes of data: the data extent that reaches it ends there and every
// extent after it is freed; skipped extents before that point stay.
void truncate_block_list(file_extent* list, u64 size);
// Logs "name\t" and each extent in sectors, " a-b" for data and " (a-b)" for skipped blocks.
void log_file_extents(const char* name, const file_extent* list, u32 sector_size);
