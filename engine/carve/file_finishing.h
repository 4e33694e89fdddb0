#pragma once
// The end of one carved file: keep or delete its output, let the format rename it, count and
// report it, and settle the scan ranges so the scan goes on after it (or inside a rejected one).
#include "engine/disk/base/engine_types.h"
#include "engine/disk/base/job_messages.h"

struct file_recovery;
struct carving_run;
struct carving_options;
struct scan_range;

// 0 nothing kept, 1 kept (range and offset: where the scan goes on), -1 a rejected file restarts
// the scan at its error block (range and offset point there; the record is not reset).
int finish_file(job_window window, scan_range** range, u64* offset, file_recovery* file,
                carving_run* run, const carving_options* options, scan_range* list);
// Runs the finish checks, then deletes the output file or closes, renames, counts and reports it.
void finish_output_file(file_recovery* file, carving_run* run, int paranoid, job_window window);
// finish_file for a record whose blocks are listed in its extent list: a kept file's extents
// (cut to its size) leave the scan ranges, moving range and offset out of them; a rejected
// file's start keeps its tally for later passes. Same answers as finish_file.
int finish_file_with_extents(scan_range** range, u64* offset, file_recovery* file, carving_run* run,
                             scan_range* list);
