/*
 * Checks that free regions read from a volume's cluster bitmap, and the changes made to them
 * afterwards, match an independent account of which clusters are free. The reading tests build a
 * simulated volume, mount it and compare the ring with the simulator's own cluster states. The
 * editing tests need no volume: they build a ring by hand, add and subtract ranges, and flatten
 * the result into pairs of first cluster and length. The ring returned by each edit replaces the
 * one passed in, because the first region may have changed or gone.
 */
#include "defrag/native/nvx_free_regions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "defrag/native/nvx_memory.h"
#include "defrag/native/nvx_ring.h"
#include "defrag/native/nvx_startup.h"
#include "defrag/native/sim/sim_router.h"
#include "defrag/native/trace_capture_test_support.h"

namespace {

using regions = std::vector<std::pair<uint64_t, uint64_t>>;

// A ring has no null at its end, so the walk stops on coming back to the first region. An empty
// ring is a null pointer and must be caught before the loop reads it.
regions listed(nvx_free_region* ring) {
  regions out;
  if (!ring) return out;
  nvx_free_region* r = ring;
  do {
    out.push_back({r->lcn, r->length});
    r = r->next;
  } while (r != ring);
  return out;
}

// Appends without sorting or merging, so the list must already be ascending and its regions apart.
// The ring has no index yet; the first add or subtract builds it.
nvx_free_region* ring_of(const regions& list) {
  nvx_free_region* ring = nullptr;
  for (auto [lcn, length] : list) {
    nvx_free_region* r = nvx_ring_append(&ring);
    r->lcn = lcn;
    r->length = length;
  }
  return ring;
}

// The simulator's own truth: the runs of untagged clusters.
regions free_truth(const kvsim::Volume& v) {
  regions out;
  uint64_t total = v.config().total_clusters;
  // The loop header does not advance: a used cluster moves on by one, a free run by its whole
  // length.
  for (uint64_t lcn = 0; lcn < total;) {
    if (!v.cluster_free(lcn)) {
      lcn++;
      continue;
    }
    uint64_t start = lcn;
    while (lcn < total && v.cluster_free(lcn)) lcn++;
    out.push_back({start, lcn - start});
  }
  return out;
}

// A volume with used clusters at the given runs (one file per run).
std::unique_ptr<kvsim::Volume> volume_with(uint64_t total, const regions& used) {
  kvsim::VolumeConfig config;
  config.fs_name = "FAT32";
  config.total_clusters = total;
  auto v = std::make_unique<kvsim::Volume>(config);
  uint64_t id = 64;
  for (auto [lcn, length] : used) {
    kvsim::File& f = v->add_file(id, kvsim::kRootRecord, u"f" + std::u16string(1, char16_t(u'a' + id % 26)), false);
    f.streams.push_back(kvsim::Stream());
    v->append_run(id++, 0, lcn, length);
  }
  v->finalize();
  return v;
}

TEST(NvxFreeRegions, ReadFromTheBitmapEqualTheSimulatorsTruth) {
  ASSERT_EQ(nvx_init(), 0);
  // One bitmap request covers 4096 bytes, or 32768 clusters, and most of these rows aim at that
  // edge. With clusters 30000 to 39999 free, the region opens in the first batch and closes in the
  // second, and must still come out as one. In the volume of 70003 clusters the last bitmap byte
  // stands for just three, so the remaining bits must not be taken for free clusters.
  struct row {
    const char* what;
    uint64_t total;
    regions used;
  } rows[] = {
      {"first and last cluster free", 1000, {{1, 10}, {500, 499}}},
      {"first and last cluster used", 1000, {{0, 1}, {999, 1}}},
      {"a region across the 32768-cluster batch boundary", 100000, {{0, 30000}, {40000, 1}}},
      {"a region ending at the boundary", 70000, {{0, 32760}, {32768, 10}}},
      {"a region starting at the boundary", 70000, {{0, 32768}, {65536, 3}}},
      {"a used run across the boundary", 70000, {{32760, 20}}},
      {"a volume not a whole byte long", 70003, {{70000, 1}}},
      {"nothing free", 40000, {{0, 40000}}},
      {"nothing used", 33000, {}},
  };
  for (const row& r : rows) {
    auto v = volume_with(r.total, r.used);
    kvsim::Mount mount('R', *v);
    // The volume is mounted as 'R' and asked for as 'r': the letter is put in upper case before
    // the path is built.
    nvx_free_region* ring = nvx_get_free_volume_regions('r', nullptr, nullptr);
    EXPECT_EQ(listed(ring), free_truth(*v)) << r.what;
    nvx_ring_destroy(&ring);
    EXPECT_EQ(kvsim::open_sim_handles(), 0u) << r.what;
  }
}

TEST(NvxFreeRegions, RequestFailingPartWayGivesTheRegionsFoundSoFar) {
  TraceCapture trace;
  auto v = volume_with(100000, {{10, 10}, {50000, 10}});
  // The volume needs four batches, and the second request is the one that fails. The region open
  // since cluster 20 has no known end by then, so it is left out and not reported with a guessed
  // length.
  v->inject({kvsim::Request::volume_bitmap, 1, 1, static_cast<NTSTATUS>(0xC0000185)});
  kvsim::Mount mount('R', *v);
  nvx_free_region* ring = nvx_get_free_volume_regions('R', nullptr, nullptr);
  // The first batch (clusters 0 to 32767) was read; its open region did not end in it.
  EXPECT_EQ(listed(ring), (regions{{0, 10}}));
  EXPECT_TRUE(trace.contains("ERROR: nvx_get_free_volume_regions: cannot get volume bitmap: 0xc0000185 status: "));
  nvx_ring_destroy(&ring);
}

TEST(NvxFreeRegions, CallbackSeesEachRegionAndMayStop) {
  ASSERT_EQ(nvx_init(), 0);
  auto v = volume_with(5000, {{100, 1}, {200, 1}, {300, 1}});
  kvsim::Mount mount('R', *v);
  struct seen_regions {
    regions seen;
    size_t stop_after;
  } seen{{}, 2};
  auto callback = [](nvx_free_region* region, void* user) {
    auto* s = static_cast<seen_regions*>(user);
    s->seen.push_back({region->lcn, region->length});
    // A non-zero answer ends the reading, but the region just reported is already in the ring.
    // Stopping at the second therefore leaves two regions in the ring, the same two that the
    // callback saw.
    return s->seen.size() >= s->stop_after ? 1 : 0;
  };
  nvx_free_region* ring = nvx_get_free_volume_regions('R', callback, &seen);
  EXPECT_EQ(listed(ring), (regions{{0, 100}, {101, 99}}));
  EXPECT_EQ(seen.seen, listed(ring));
  nvx_ring_destroy(&ring);
  // The limit is now out of reach, so the whole volume is read. The last region has no used
  // cluster behind it and is closed at the volume's end: 5000 - 301 = 4699.
  seen = {{}, 100};
  ring = nvx_get_free_volume_regions('R', callback, &seen);
  EXPECT_EQ(seen.seen, (regions{{0, 100}, {101, 99}, {201, 99}, {301, 4699}}));
  nvx_ring_destroy(&ring);
  EXPECT_EQ(nvx_get_free_volume_regions('W', nullptr, nullptr), nullptr);  // no such volume
}

TEST(NvxFreeRegions, AddingAndSubtractingKeepTheListSortedAndMerged) {
  ASSERT_EQ(nvx_init(), 0);
  // In the row that subtracts across regions the range runs from 8 up to 18: the first region
  // loses its tail and becomes 0 to 8, the second lies wholly inside and goes, and the third
  // starts at 20, past the end, and stays. In the joining row the region before grows to 15,
  // touches the next one and swallows it.
  struct row {
    const char* what;
    regions start;
    bool add;
    uint64_t lcn, length;
    regions result;
  } rows[] = {
      {"add joining two regions", {{0, 10}, {15, 5}}, true, 10, 5, {{0, 20}}},
      {"add behind the last", {{0, 20}}, true, 30, 2, {{0, 20}, {30, 2}}},
      {"add nothing", {{0, 20}}, true, 30, 0, {{0, 20}}},
      {"add in front touching", {{10, 5}}, true, 7, 3, {{7, 8}}},
      {"add in front apart", {{10, 5}}, true, 1, 3, {{1, 3}, {10, 5}}},
      {"add to an empty list", {}, true, 4, 4, {{4, 4}}},
      {"add in a gap", {{0, 2}, {10, 2}}, true, 5, 1, {{0, 2}, {5, 1}, {10, 2}}},
      {"subtract from the middle", {{0, 10}}, false, 5, 2, {{0, 5}, {7, 3}}},
      {"subtract everything", {{0, 10}}, false, 0, 10, {}},
      {"subtract across regions", {{0, 10}, {12, 4}, {20, 1}}, false, 8, 10, {{0, 8}, {20, 1}}},
      {"subtract a region's head", {{10, 10}}, false, 5, 10, {{15, 5}}},
      {"subtract outside", {{10, 10}}, false, 30, 5, {{10, 10}}},
      {"subtract from an empty list", {}, false, 0, 5, {}},
  };
  for (const row& r : rows) {
    nvx_free_region* ring = ring_of(r.start);
    ring = r.add ? nvx_add_volume_region(ring, r.lcn, r.length) : nvx_sub_volume_region(ring, r.lcn, r.length);
    EXPECT_EQ(listed(ring), r.result) << r.what;
    nvx_ring_destroy(&ring);
  }
}

// Thousands of random adds and subs against a cluster-by-cluster model: the indexed ring must
// give what a walk of the whole ring gives, also as its first region changes, after it empties,
// and when a new ring takes the place of a destroyed one in memory.
TEST(NvxFreeRegions, RandomAddsAndSubsEqualAClusterModel) {
  ASSERT_EQ(nvx_init(), 0);
  constexpr uint64_t kClusters = 3000;
  // The fixed seed repeats the same steps in every run, so the ring and step numbers in a failure
  // message are enough to find it again.
  std::mt19937 random(19);
  auto below = [&](uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(random); };
  for (int ring_number = 0; ring_number < 6; ring_number++) {
    std::vector<bool> free(kClusters);
    regions start;
    // The body already moves past the region, and the header then adds a gap of 2 to 41 clusters.
    // Regions that touched would appear as one run in the model but as two in the ring.
    for (uint64_t lcn = below(20); lcn < kClusters; lcn += below(40) + 2) {
      uint64_t length = std::min<uint64_t>(below(30) + 1, kClusters - lcn);
      start.push_back({lcn, length});
      for (uint64_t c = lcn; c < lcn + length; c++) free[c] = true;
      lcn += length;
    }
    nvx_free_region* ring = ring_of(start);
    for (int step = 0; step < 3000; step++) {
      bool add = below(2) == 0;
      // Odd rings get ranges of up to 399 clusters, which span many regions; even ones get at most
      // 11, which mostly split and trim. A length of zero can occur and must change nothing.
      uint64_t lcn = below(kClusters), length = std::min<uint64_t>(below(ring_number % 2 ? 400 : 12), kClusters - lcn);
      if (step == 1500 && ring_number == 4) add = false, lcn = 0, length = kClusters;  // the ring empties
      if (add) {
        // Only clusters that are used can be given back.
        uint64_t used = 0;
        while (used < length && !free[lcn + used]) used++;
        // The range ends at the first free cluster, and is empty when lcn itself is free. Adding a
        // range that overlaps a free region would break the ring's order.
        length = used;
        ring = nvx_add_volume_region(ring, lcn, length);
      } else {
        ring = nvx_sub_volume_region(ring, lcn, length);
      }
      // The length here is the shortened one, so the model changes exactly the clusters that the
      // ring was given.
      for (uint64_t c = lcn; c < lcn + length; c++) free[c] = add;
      regions expected;
      for (uint64_t c = 0; c < kClusters;) {
        if (!free[c]) {
          c++;
          continue;
        }
        uint64_t first = c;
        while (c < kClusters && free[c]) c++;
        expected.push_back({first, c - first});
      }
      ASSERT_EQ(listed(ring), expected) << "ring " << ring_number << ", step " << step << (add ? ": add " : ": sub ")
                                        << lcn << " " << length;
      // The listing follows only the next links; this also checks the link from the first region
      // back to the last.
      if (ring) { ASSERT_EQ(ring->prev->next, ring); }
    }
    // Destroying also drops the index stored under the first region's address. One left behind
    // could be found by a later ring whose first region gets the same address.
    nvx_ring_destroy(&ring);
  }
}

}  // namespace
