// The exFAT used-space remover on a mkfs.exfat volume written by the exfat-fuse driver: what is
// left to carve is exactly the clusters the driver freed, and a free-space-only carving run
// gives back the deleted picture and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/carve/carving_run.h"
#include "engine/carve/carving_test_support.h"
#include "engine/carve/used_space/scan_ranges.h"
#include "engine/carve/used_space/used_space.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/fs/fs_test_support.h"
#include "engine/fs/undelete/undelete_test_support.h"
#include "testing/support/test_paths.h"

namespace {

// mkfs.exfat's volume with 4 KiB clusters, written by the exfat-fuse driver: every cluster of a
// file that stays begins with "LIVE", every cluster of a deleted one with "FREE".
struct exfat_volume {
  std::string dir = kvtest::fixture_path("used_space/");
  std::vector<unsigned char> bytes = undeletetest::file_bytes(dir + "exfat_used.img");
  u64 heap = 0, clusters = 0;
  u64 free_bytes = 0;  // as the driver counts them
  exfat_volume() {
    heap = (u64{bytes[88]} | u64{bytes[89]} << 8 | u64{bytes[90]} << 16 | u64{bytes[91]} << 24) << bytes[108];
    clusters = u64{bytes[92]} | u64{bytes[93]} << 8 | u64{bytes[94]} << 16 | u64{bytes[95]} << 24;
    u64 blocks = 0, block_size = 0;
    std::ifstream(dir + "exfat_used.free") >> blocks >> block_size;
    free_bytes = blocks * block_size;
  }
  // Where a file copied beside the image lies on it.
  u64 offset_of(const std::string& name) const {
    const std::vector<unsigned char> file = undeletetest::file_bytes(dir + name);
    return static_cast<u64>(std::search(bytes.begin(), bytes.end(), file.begin(), file.end()) - bytes.begin());
  }
};

// The fixture leaves a note instead of a volume where the machine has no loop device.
#define SKIP_WITHOUT_EXFAT_VOLUME()                                                             \
  if (std::ifstream note{kvtest::fixture_path("used_space/exfat_used.unavailable")}; note)     \
    GTEST_SKIP() << std::string(std::istreambuf_iterator<char>(note), {})

TEST(ExfatUsedSpace, LeavesExactlyTheClustersTheDriverFreed) {
  SKIP_WITHOUT_EXFAT_VOLUME();
  const exfat_volume volume;
  constexpr u64 cluster = 4096;
  const std::uint64_t before = undeletetest::file_digest(volume.dir + "exfat_used.img");
  disk_record* disk = fstest::open_image_disk(volume.dir + "exfat_used.img", 512);
  partition_record partition = fstest::fresh_partition(0, disk->disk_size);
  partition.upart_type = UP_EXFAT;
  scan_range scan;
  init_scan_range_head(&scan);
  init_scan_ranges(&partition, disk, &scan);
  EXPECT_EQ(remove_used_space(disk, &partition, &scan), cluster);
  const u64 heap_end = volume.heap + volume.clusters * cluster;
  std::vector<bool> left(volume.clusters);
  u64 heap_bytes_left = 0;
  for (const scan_range* r = scan.next; r != &scan; r = r->next) {
    const u64 first = std::max(r->start, volume.heap), last = std::min(r->end + 1, heap_end);
    if (first >= last) continue;
    heap_bytes_left += last - first;
    EXPECT_EQ((first - volume.heap) % cluster, 0u);
    for (u64 c = (first - volume.heap) / cluster; c < (last - volume.heap) / cluster; ++c) left[c] = true;
  }
  EXPECT_EQ(heap_bytes_left, volume.free_bytes);
  const auto marked = [&](u64 c, const char* mark) {
    return std::equal(mark, mark + 4, volume.bytes.begin() + static_cast<std::ptrdiff_t>(volume.heap + c * cluster));
  };
  int live = 0, freed = 0;
  for (u64 c = 0; c < volume.clusters; ++c) {
    if (marked(c, "LIVE")) {
      EXPECT_FALSE(left[c]) << "cluster " << c + 2;
      ++live;
    }
    if (marked(c, "FREE")) {
      EXPECT_TRUE(left[c]) << "cluster " << c + 2;
      ++freed;
    }
  }
  EXPECT_EQ(live, 33);
  EXPECT_GT(freed, 0);
  EXPECT_FALSE(left[(volume.offset_of("kept.jpg") - volume.heap) / cluster]);
  EXPECT_TRUE(left[(volume.offset_of("lost.jpg") - volume.heap) / cluster]);
  free_scan_ranges(&scan);
  disk->release(disk);
  EXPECT_EQ(undeletetest::file_digest(volume.dir + "exfat_used.img"), before);
}

TEST(FreeSpaceCarving, CarvesOnlyTheDeletedPictureOfAnExfatVolume) {
  SKIP_WITHOUT_EXFAT_VOLUME();
  const exfat_volume volume;
  carvetest::RunFixture fx(volume.bytes, 512);
  fx.partition.upart_type = UP_EXFAT;
  EXPECT_EQ(carve_partition(fx.folder.c_str(), nullptr, fx.disk, &fx.partition, 1), 0);
  char name[32];
  std::snprintf(name, sizeof name, "f%07llu.jpg", static_cast<unsigned long long>(volume.offset_of("lost.jpg") / 512));
  ASSERT_EQ(fx.output_files(), (std::vector<std::string>{name}));
  EXPECT_EQ(fx.read_output(name), undeletetest::file_bytes(volume.dir + "lost.jpg"));
}

}  // namespace
