#pragma once
// The first pass of a run: headers of files start at cluster boundaries, so a scan with the sector
// size as block size that marks the first ten headers tells the cluster size and its alignment.
#include "engine/disk/base/engine_types.h"
#include "engine/disk/base/job_messages.h"

struct carving_run;
struct carving_options;
struct scan_range;

// Marks the ranges where the first ten headers start: 0 done, 1 stopped. Writes nothing.
int find_block_size_pass(carving_run* run, const carving_options* options, scan_range* list, job_window window);
// The largest power-of-two block size, from 65536 down to the sector size, on whose grid every
// marked header lies; *start_offset receives the grid's offset.
u32 find_block_size(scan_range* list, u32 sector_size, u64* start_offset);
