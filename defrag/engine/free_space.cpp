#include "defrag/engine/free_space.h"

#include "defrag/native/nvx_time.h"

namespace {

// Walks the ring until `pick` answers that it has found; the stop check comes before each region.
template <class Pick>
nvx_free_region* search(job_context* job, Pick pick) {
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

}  // namespace

nvx_free_region* find_first_free_region(job_context* job, uint64_t min_lcn, uint64_t min_length) {
  return search(job, [&](nvx_free_region* region, nvx_free_region** found) {
    if (region->lcn < min_lcn || region->length < min_length) return false;
    *found = region;
    return true;
  });
}

nvx_free_region* find_largest_free_region(job_context* job) {
  return search(job, [](nvx_free_region* region, nvx_free_region** found) {
    if (!*found || region->length > (*found)->length) *found = region;
    return false;
  });
}

int check_region(job_context* job, uint64_t lcn, uint64_t length) {
  uint64_t total = job->volume.total_clusters;
  return lcn < total && length <= total - lcn ? 1 : 0;
}
