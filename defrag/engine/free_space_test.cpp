/*
 * Checks the searches over a job's ring of free regions and the bounds test for a cluster range,
 * with no volume mounted. Each test builds a free_space_job, which fills the ring from start and
 * length pairs and installs a stop check that counts its calls. The counter and the call to stop
 * at are globals that every construction resets, so a test sets stop_at after building its job.
 */
#include "defrag/engine/free_space.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "defrag/native/nvx_ring.h"
#include "defrag/native/nvx_memory.h"
#include "defrag/native/nvx_startup.h"
#include "defrag/native/nvx_time.h"

namespace {

int stop_calls = 0;
int stop_at = -1;  // the call that answers stop; -1 never
// Compares the count before raising it: with stop_at 2 the third call answers stop and leaves
// stop_calls at 3.
int counting_stop(job_context*) { return stop_calls++ == stop_at; }

struct free_space_job {
  job_context job{};
  explicit free_space_job(const std::vector<std::pair<uint64_t, uint64_t>>& regions) {
    EXPECT_EQ(nvx_init(), 0);
    job.volume.total_clusters = 1000;
    job.termination_check.store(counting_stop);
    for (auto [lcn, length] : regions) job.free_regions = nvx_add_volume_region(job.free_regions, lcn, length);
    stop_calls = 0;
    stop_at = -1;
  }
  ~free_space_job() { nvx_ring_destroy(&job.free_regions); }
};

// ~0 stands for a null result, so one table can hold hits and misses.
uint64_t lcn_of(nvx_free_region* region) { return region ? region->lcn : ~0ULL; }

TEST(FreeSpace, FirstRegionByPlaceAndLength) {
  free_space_job j({{10, 5}, {30, 20}, {100, 8}, {200, 20}});
  // The lowest LCN is held against a region's start: 11 lies inside the region 10 to 14, yet the
  // search from 11 finds 30.
  struct row {
    uint64_t min_lcn, min_length, found;
  } rows[] = {
      {0, 0, 10}, {11, 0, 30}, {10, 6, 30}, {31, 20, 200}, {0, 21, ~0ULL}, {201, 1, ~0ULL}, {100, 8, 100},
  };
  for (const row& r : rows)
    EXPECT_EQ(lcn_of(find_first_free_region(&j.job, r.min_lcn, r.min_length)), r.found) << r.min_lcn << " " << r.min_length;
}

TEST(FreeSpace, LargestRegionIsTheFirstOfEqualOnes) {
  free_space_job j({{10, 5}, {30, 20}, {100, 8}, {200, 20}});
  EXPECT_EQ(lcn_of(find_largest_free_region(&j.job)), 30u);
  free_space_job empty({});
  EXPECT_EQ(find_largest_free_region(&empty.job), nullptr);
  EXPECT_EQ(find_first_free_region(&empty.job, 0, 0), nullptr);
}

// A stop is asked before each region and ends the search at once, still counting the time.
TEST(FreeSpace, StopEndsEitherSearch) {
  free_space_job j({{10, 5}, {30, 20}, {100, 8}, {200, 20}});
  stop_at = 2;
  j.job.searching_time = 0;
  // The match would be the fourth region, at 200; the stop comes at the third check.
  EXPECT_EQ(find_first_free_region(&j.job, 150, 1), nullptr);
  EXPECT_EQ(stop_calls, 3);
  stop_calls = 0;
  stop_at = 3;
  // The region at 30 was already seen by then, but a stopped search gives null, not the best so
  // far.
  EXPECT_EQ(find_largest_free_region(&j.job), nullptr);
  EXPECT_EQ(stop_calls, 4);
  stop_at = -1;
  uint64_t before = j.job.searching_time;
  uint64_t start = nvx_xtime();
  find_largest_free_region(&j.job);
  EXPECT_LE(j.job.searching_time - before, nvx_xtime() - start + 1);
}

TEST(FreeSpace, CheckRegionStaysOnTheVolume) {
  free_space_job j({});
  struct row {
    uint64_t lcn, length;
    int inside;
  } rows[] = {{0, 1000, 1}, {999, 1, 1}, {999, 2, 0}, {1000, 0, 0}, {500, 500, 1}, {500, 501, 0},
              {1, ~0ULL, 0},  // an end past 2^64 must not wrap round into the volume
              {~0ULL, 2, 0}};
  for (const row& r : rows) EXPECT_EQ(check_region(&j.job, r.lcn, r.length), r.inside) << r.lcn << "+" << r.length;
}

}  // namespace
