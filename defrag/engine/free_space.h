#pragma once
// Searches over the job's ring of free regions, timed into its "searching" counter.
#include "defrag/engine/job_records.h"

// The first region in LCN order at or after `min_lcn` with at least `min_length` clusters;
// null when there is none or the job is being stopped.
nvx_free_region* find_first_free_region(job_context* job, uint64_t min_lcn, uint64_t min_length);
// The longest region, the first of equal ones; null for an empty ring or a stop.
nvx_free_region* find_largest_free_region(job_context* job);
// 1 when [lcn, lcn + length) lies on the volume's clusters, else 0.
int check_region(job_context* job, uint64_t lcn, uint64_t length);
