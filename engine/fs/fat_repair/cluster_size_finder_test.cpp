/*
 * Tests the cluster size search on two levels. The vote is fed hand-made samples with known
 * answers, including pairs it must refuse, ties and the filter by FAT kind. The scan runs over
 * small in-memory disks with subdirectory entries written into them, one with an unreadable sector
 * and one too short to be searched.
 */
#include "engine/fs/fat_repair/cluster_size_finder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ondisk/byte_order.h"
#include "engine/fs/fs_test_support.h"
#include "testing/support/memory_disk.h"

namespace {

// One row of the vote table. Where found is 0, spc and cluster2 are 0 as well, because the outputs
// start at 0 and must stay untouched without an answer.
struct aux_case {
  const char* what;
  std::vector<cluster_sample> samples;
  u64 partition_sectors;
  int filter;
  int found;
  u32 spc;
  u64 cluster2;
};

TEST(ClusterSizeVote, Cases) {
  const aux_case cases[] = {
      {"two samples, 8 sectors per cluster", {{1000, 2}, {1064, 10}}, 100000, 0, 1, 8, 1000},
      {"distance 3 per cluster", {{1000, 2}, {1030, 12}}, 100000, 0, 0, 0, 0},
      {"distance 256 per cluster", {{1000, 2}, {3560, 12}}, 100000, 0, 0, 0, 0},
      {"not a whole power of two", {{1000, 2}, {1050, 12}}, 100000, 0, 0, 0, 0},
      {"first sample at cluster 0", {{1000, 0}, {1064, 8}}, 100000, 0, 0, 0, 0},
      {"first sample at cluster 1", {{1000, 1}, {1064, 9}}, 100000, 0, 0, 0, 0},
      {"one sample", {{1000, 2}}, 100000, 0, 0, 0, 0},
      // (1000,2)-(1064,10) says 8 at 1000; (1000,2)-(1016,4) too: one candidate with two votes.
      {"votes of one first sample add up",
       {{1000, 2}, {1064, 10}, {2000, 100}, {2016, 102}, {1016, 4}}, 100000, 0, 1, 8, 1000},
      // 8 at 1000 from the first pair, 1 at 4902 from the last: one vote each.
      {"equal votes: the first made wins", {{1000, 2}, {1064, 10}, {5000, 100}, {5004, 104}}, 100000, 0, 1, 8, 1000},
      // Cluster 2 at 1000, 8 per cluster, on 100000 sectors: about 12375 clusters, a FAT16.
      {"filter 11 passes over a FAT16 answer", {{1000, 2}, {1064, 10}}, 100000, 11, 0, 0, 0},
      {"filter 10 keeps it", {{1000, 2}, {1064, 10}}, 100000, 10, 1, 8, 1000},
      {"sector past 2^32", {{5000000000ull, 2}, {5000000064ull, 10}}, 6000000000ull, 0, 1, 8, 5000000000ull},
  };
  for (const aux_case& c : cases) {
    // Names the row in a failure message, as all the rows share the same checks.
    SCOPED_TRACE(c.what);
    u32 spc = 0;
    u64 cluster2 = 0;
    // Runs with verbose 1, so the candidate log lines are exercised too.
    EXPECT_EQ(find_sectors_per_cluster_aux(c.samples.data(), c.samples.size(), &spc, &cluster2, 1,
                                           c.partition_sectors, c.filter),
              c.found);
    EXPECT_EQ(spc, c.spc);
    EXPECT_EQ(cluster2, c.cluster2);
  }
}

// Each limit is tried from both sides.
TEST(ClusterSizeVote, KindFromClusters) {
  EXPECT_EQ(fat_kind_from_clusters(4084), 9);
  EXPECT_EQ(fat_kind_from_clusters(4085), 10);
  EXPECT_EQ(fat_kind_from_clusters(65524), 10);
  EXPECT_EQ(fat_kind_from_clusters(65525), 11);
}

// Writes the first two entries of a directory into a 512-byte sector, which must lie inside the
// image. Only the "." entry gets a cluster number, split into the high half at 20 and the low half
// at 26; the search does not read the one of "..".
void put_subdirectory(std::vector<u8>& image, u64 sector, u32 cluster) {
  u8* at = image.data() + sector * 512;
  std::memcpy(at, ".          ", 11);
  at[11] = 0x10;
  put_le16(at + 20, static_cast<u16>(cluster >> 16));
  put_le16(at + 26, static_cast<u16>(cluster));
  std::memcpy(at + 32, "..         ", 11);
  // Byte 11 of the second entry, at 32 + 11: the directory attribute, as in the first.
  at[43] = 0x10;
}

TEST(ClusterSizeScan, FindsSubdirectoriesPastTheStartAndSkipsUnreadableSectors) {
  // Large enough for the last directory: cluster 400 lies at sector 100 + 398 * 4 = 1692. At 8192
  // sectors the computed skip is 0, so the scan begins at sector 0.
  std::vector<u8> image(8192 * 512);
  // Cluster 2 at sector 100, 4 sectors per cluster.
  for (u32 cluster : {10u, 30u, 31u, 400u}) put_subdirectory(image, 100 + (cluster - 2) * 4, cluster);
  kvtest::DiskGuard disk(kvtest::make_memory_disk(image, 512));
  // Takes away sector 212, the directory of cluster 30. Clusters 10, 31 and 400 are left at
  // sectors 132, 216 and 1692, and the first pair alone gives (216 - 132) / 21 = 4 and 132 - 8 * 4
  // = 100.
  kvtest::memory_disk_state(disk).unreadable.push_back({(100 + 28 * 4) * 512, (100 + 28 * 4 + 1) * 512});
  const partition_record partition = fstest::fresh_partition(0, image.size());
  u32 spc = 0;
  u64 cluster2 = 0;
  ASSERT_EQ(find_sectors_per_cluster(disk, &partition, 1, 0, &spc, &cluster2), 1);
  EXPECT_EQ(spc, 4u);
  EXPECT_EQ(cluster2, 100u);
}

TEST(ClusterSizeScan, PartitionUnder32SectorsReadsNothing) {
  // One sector short of the 32 that the search asks for.
  std::vector<u8> image(31 * 512);
  put_subdirectory(image, 2, 3);
  put_subdirectory(image, 4, 4);
  kvtest::DiskGuard disk(kvtest::make_memory_disk(image, 512));
  const partition_record partition = fstest::fresh_partition(0, image.size());
  u32 spc = 0;
  u64 cluster2 = 0;
  EXPECT_EQ(find_sectors_per_cluster(disk, &partition, 0, 0, &spc, &cluster2), 0);
  // The result 0 alone would not show that the search gave up early; the empty list of reads does.
  EXPECT_TRUE(kvtest::memory_disk_state(disk).reads.empty());
}

}  // namespace
