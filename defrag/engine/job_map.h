#pragma once
// The job's cluster map: made before the engine thread starts, painted by the job's steps,
// turned into one colour byte a cell at every publication, freed at the job's end.
#include "defrag/engine/job_records.h"

// 0 (also for 0 cells: no map), -1 (no volume description or no clusters), -4 (no memory,
// or more cells than can be counted).
int allocate_map(job_context* job, int32_t cells);
void reset_cluster_map(job_context* job);
void paint_map_region(job_context* job, uint64_t lcn, uint64_t length, int new_colour, int old_colour);
// 1 when the entry is the MFT of an NTFS volume (the answer is kept in its flags).
int file_is_mft(nvx_filelist_entry* file, job_context* job);
cell_colour file_cell_colour(const nvx_filelist_entry* file);
void paint_file(job_context* job, nvx_filelist_entry* file, int old_colour);
void fill_cluster_map(job_context* job);
void free_cluster_map(job_context* job);
