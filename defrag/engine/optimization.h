#pragma once
// Reordering a volume: the small files, sorted by the configured criterion, go first to the
// back of the volume to clear its front, then one after the other to the front.
#include "defrag/engine/job_records.h"

struct rb_tree;
struct rb_cursor;

// Where a block lay when it was found: a move of its owner frees the block itself.
struct block_place {
  uint64_t vcn, lcn, length;
};

// Files the optimisation reorders: below the size threshold, movable, neither the MFT nor a FAT
// directory.
bool is_candidate(nvx_filelist_entry* file, job_context* job);
bool is_fat_directory(nvx_filelist_entry* file, job_context* job);
// Where a file with clusters starts on the volume.
uint64_t first_lcn(const nvx_filelist_entry* file);
// The start of a moving step: its banner, its counters and a fresh reading of the free space;
// the start time.
uint64_t start_moving_step(job_context* job, const char* step);
// The whole optimisation step of both kinds; 0 when one of its steps succeeded, else negative.
int run_optimization(job_context* job);
// The passes over the sorted files; 0, or -1 when the volume cannot be opened.
int optimize_routine(job_context* job);
int compare_sorted_files(const void* a, const void* b, void* job);
void cut_off_sorted_out_files(job_context* job, rb_tree* tree);
void cut_off_group_of_files(job_context* job, rb_tree* tree, nvx_filelist_entry* first, uint64_t count,
                            uint64_t clusters);
void move_files_to_back(job_context* job, uint64_t* back_mark);
void move_files_to_front(job_context* job, rb_cursor* cursor, uint64_t* front_mark, uint64_t back_mark);
int must_move_to_back(job_context* job, const block_place& block, nvx_filelist_entry* file);
// The highest free region that holds `length` clusters and begins after `window_high` or ends
// at or before `window_low`; null when there is none.
nvx_free_region* back_region(job_context* job, uint64_t length, uint64_t window_low, uint64_t window_high);
// Moves `length` clusters of the file from the block's VCN on to the end of the highest free
// region that holds them all and begins after `window_high` or ends at or before `window_low`:
// 0 done, -1 no such region, -2 the move failed.
int move_range_to_back(job_context* job, nvx_filelist_entry* file, uint64_t length, uint64_t window_low,
                       uint64_t window_high, const block_place* block);
// Used clusters from `lcn` to the volume's end (0 when the free space read exceeds the span).
uint64_t used_clusters_after(job_context* job, uint64_t lcn);
uint64_t clusters_to_move_to_front(rb_tree* tree, job_context* job);
