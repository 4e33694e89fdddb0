#pragma once
// What the analysis decides about each scanned file: whether it counts, its size class,
// whether the thresholds and patterns leave it out, and whether it can be opened for moving.
#include "defrag/engine/job_records.h"

// Callbacks of the volume scan; the job is the user data.
int filter(nvx_filelist_entry* entry, void* job);
void on_file_scanned(nvx_filelist_entry* entry, void* job);
int scan_stop_check(void* job);

void count_file(nvx_filelist_entry* entry, job_context* job);
// Each answers 1 or 0.
int over_file_size_threshold(nvx_filelist_entry* entry, job_context* job);
int below_fragments_threshold(job_context* job, nvx_filelist_entry* entry);
int has_only_large_fragments(nvx_filelist_entry* entry, job_context* job);
int rejected_by_patterns(nvx_filelist_entry* entry, job_context* job);
// The marks the thresholds and patterns give a file with data: EF_IGNORED, with EF_FILTERED_OUT
// where the patterns leave it out; 0 when it counts.
uint32_t exclusion_flags(nvx_filelist_entry* entry, job_context* job);
// More than one fragment and not ignored.
bool counts_as_fragmented(const nvx_filelist_entry* entry);

// 1 when the file cannot be opened for moving (the answer is kept in its flags; a newly
// locked file is painted as system space).
int file_is_locked(nvx_filelist_entry* entry, job_context* job);
int is_well_known_locked_name(const nvx_filelist_entry* entry);
void redraw_well_known_locked_files(job_context* job);
