/*
 * Chooses free regions through callbacks given to search_free_regions: answering true ends the
 * walk, false goes on.
 */
#include "defrag/engine/free_space.h"

nvx_free_region* find_first_free_region(job_context* job, uint64_t min_lcn, uint64_t min_length) {
  return search_free_regions(job, [&](nvx_free_region* region, nvx_free_region** found) {
    // A region that starts before min_lcn is passed over even if it reaches beyond it.
    if (region->lcn < min_lcn || region->length < min_length) return false;
    *found = region;
    return true;
  });
}

nvx_free_region* find_largest_free_region(job_context* job) {
  return search_free_regions(job, [](nvx_free_region* region, nvx_free_region** found) {
    if (!*found || region->length > (*found)->length) *found = region;
    return false;
  });
}

int check_region(job_context* job, uint64_t lcn, uint64_t length) {
  uint64_t total = job->volume.total_clusters;
  // Subtracting avoids overflow in lcn + length, and the first test keeps the subtraction from
  // wrapping. With 100 clusters, 10 from LCN 90 fit and 11 do not.
  return lcn < total && length <= total - lcn ? 1 : 0;
}
