#pragma once
// Searches over the job's ring of free regions, timed into its "searching" counter.
#include "defrag/engine/job_records.h"
#include "defrag/native/nvx_time.h"

// Walks the ring in its order until `pick(region, &found)` answers that it has found; the stop
// check comes before each region, and a stop answers null.
template <class Pick>
nvx_free_region* search_free_regions(job_context* job, Pick pick) {
  uint64_t start = nvx_xtime();
  nvx_free_region* found = nullptr;
  if (nvx_free_region* first = job->free_regions) {
    nvx_free_region* region = first;
    do {
      if (job_termination_check(job)) {
        found = nullptr;
        break;
      }
      if (pick(region, &found)) break;
      region = region->next;
    } while (region != first);
  }
  job->searching_time += nvx_xtime() - start;
  return found;
}

// The first region in LCN order at or after `min_lcn` with at least `min_length` clusters;
// null when there is none or the job is being stopped.
nvx_free_region* find_first_free_region(job_context* job, uint64_t min_lcn, uint64_t min_length);
// The longest region, the first of equal ones; null for an empty ring or a stop.
nvx_free_region* find_largest_free_region(job_context* job);
// 1 when [lcn, lcn + length) lies on the volume's clusters, else 0.
int check_region(job_context* job, uint64_t lcn, uint64_t length);
