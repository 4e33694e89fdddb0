#pragma once
// What every moving pass does around its moves: the volume opened for the move requests, the
// per-pass file marks, and the "moved" lines of its summary.
#include "defrag/engine/job_records.h"

// Opens "\??\X:" into opened_volume; 0, or -1 when it cannot be opened.
int open_volume_for_moves(job_context* job);
// Closes opened_volume (if open) and clears it.
void close_volume_for_moves(job_context* job);
// Clears `flags` on every file of the file list.
void clear_file_flags(job_context* job, uint32_t flags);
// "%s: %llu clusters moved" and the same as a size in bytes.
void trace_moved_clusters(const char* step, uint64_t clusters, job_context* job);
