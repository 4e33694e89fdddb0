#pragma once
// Moving a range of a file's clusters through the file system's move-file control, checking
// where they went, and bringing the job's picture of the volume up to date.
#include "defrag/engine/job_records.h"

// 0 when the range now lies from `target` on (in a dry run: is taken to), -1 otherwise.
int move_file(nvx_filelist_entry* file, uint64_t vcn, uint64_t length, uint64_t target, job_context* job);
void move_file_blocks(HANDLE handle, nvx_filelist_entry* file, uint64_t vcn, uint64_t length, uint64_t target,
                      job_context* job);
int move_file_clusters(nvx_filelist_entry* file, HANDLE handle, uint64_t vcn, uint64_t target, uint64_t count,
                       job_context* job);
// Whether clusters a move frees are free again at once: NTFS keeps them until later, so that
// only a fresh reading finds them (a dry run reads nothing and takes them back at once).
bool freed_clusters_free_at_once(const job_context* job);
// Replaces the free regions by a fresh reading of the volume (not in a dry run).
void reload_free_regions(job_context* job);
// As move_file, but a move that would leave the file in more pieces than it has is not made:
// kMoveWouldSplit, and nothing is touched.
constexpr int kMoveWouldSplit = -2;
int move_file_unsplit(nvx_filelist_entry* file, uint64_t vcn, uint64_t length, uint64_t target, job_context* job);
