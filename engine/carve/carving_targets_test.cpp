// Carving targets of a disk: its partitions and the whole disk, on an sfdisk image and a table-less one.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/carve/carving_run.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/tables/default_scheme.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/disk/tables/table_test_support.h"
#include "testing/support/memory_disk.h"
#include "testing/support/test_paths.h"

namespace {

using Extent = std::pair<u64, u64>;  // offset, size in bytes

// Keeps the order of the list, so comparing the result with an expected vector checks order and
// count as well as the extents.
std::vector<Extent> extents_of(const partition_list* list) {
  std::vector<Extent> out;
  for (const partition_record* p : kvtest::partitions_of(list)) out.emplace_back(p->part_offset, p->part_size);
  return out;
}

// Finds the entry by the label that whole_disk_target writes. Null means there is none, so the
// caller asserts before reading the result.
const partition_record* whole_disk_entry(const partition_list* list) {
  for (const partition_record* p : kvtest::partitions_of(list))
    if (std::string(p->volume_label) == "Whole disk") return p;
  return nullptr;
}

}  // namespace

TEST(CarvingTargets, APartitionedDiskGivesItsPartitionsAndTheWholeDisk) {
  const std::string tables = kvtest::fixture_path("tables");
  disk_record* disk = file_test_availability((tables + "/mbr_logicals25.img").c_str(), 0, 0);
  ASSERT_NE(disk, nullptr);
  autodetect_partition_scheme(disk);
  ASSERT_EQ(disk->scheme, &scheme_i386);
  partition_list* list = list_carving_targets(nullptr, disk);
  const std::vector<Extent> targets = extents_of(list);

  // Every partition sfdisk wrote is a target.
  std::ifstream json(tables + "/mbr_logicals25.json");
  std::stringstream text;
  text << json.rdbuf();
  const std::string listing = text.str();
  // Matches only where "size" directly follows "start" in the JSON, and captures both numbers.
  static const std::regex entry(R"re("start": (\d+),\s*"size": (\d+))re");
  int listed = 0;
  for (auto it = std::sregex_iterator(listing.begin(), listing.end(), entry); it != std::sregex_iterator(); ++it) {
    // The listing counts in 512-byte sectors while targets are in bytes: a start of 2048 becomes
    // offset 1048576.
    const Extent e{std::stoull((*it)[1]) * 512, std::stoull((*it)[2]) * 512};
    EXPECT_NE(std::find(targets.begin(), targets.end(), e), targets.end()) << e.first;
    ++listed;
  }
  // Without this count, a pattern that matched nothing would let the loop above pass without
  // comparing a single partition.
  EXPECT_EQ(listed, 28);
  const partition_record* whole = whole_disk_entry(list);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->part_offset, 0u);
  EXPECT_EQ(whole->part_size, disk->disk_size);
  // The whole disk starts at offset 0, ahead of the partitions, so it is expected first in the
  // list.
  EXPECT_EQ(whole, kvtest::partitions_of(list).front());
  partition_list_free(list);
  disk->release(disk);
}

TEST(CarvingTargets, ATableLessDiskIsOneTargetCoveringIt) {
  // 4 MiB of zeros, that is 8192 sectors of 512 bytes, with no partition table to find.
  kvtest::DiskGuard disk(kvtest::make_memory_disk(std::vector<std::uint8_t>(4 << 20), 512));
  autodetect_partition_scheme(disk);
  partition_list* list = list_carving_targets(nullptr, disk);
  // Comparing the complete vector also proves that no second target was added.
  EXPECT_EQ(extents_of(list), (std::vector<Extent>{{0, disk->disk_size}}));
  partition_list_free(list);
}
