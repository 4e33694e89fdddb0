#pragma once
// Joining the fragments of fragmented files: passes over the fragmented files list that move
// each file whole into the first free region that holds it, then partial passes that only join
// the small fragments of files too large for that.
#include "defrag/engine/job_records.h"

// The whole defragmentation step; 0 or negative. JK_DEFRAGMENT analyses first; the other kinds
// call it after their own work.
int run_defragmentation(job_context* job);
// 0 when some pass completed, -1 when none did.
int defrag_sequence(job_context* job);
// One pass; 0, or -1 when the volume cannot be opened.
int defrag_routine(job_context* job);
