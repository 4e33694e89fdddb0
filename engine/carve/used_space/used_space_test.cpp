// The used-space removers: what is left to carve is exactly the free clusters (and the bytes
// past the last cluster), on NTFS images written by ntfs-3g and on byte-built FATs; damaged
// boot sectors answer 0 and remove nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/carve/carving_run.h"
#include "engine/carve/carving_test_support.h"
#include "engine/carve/used_space/scan_ranges.h"
#include "engine/carve/used_space/used_space.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/fs/fs_test_support.h"
#include "engine/fs/ntfs_undelete/ntfs_volume_session.h"
#include "engine/formats/format_bytes_test_support.h"
#include "engine/fs/undelete/undelete_test_support.h"
#include "testing/support/memory_disk.h"
#include "testing/support/test_paths.h"

namespace {

// Starts as the whole partition in one range, from which the code under test cuts the used
// clusters. The destructor frees whatever is left.
struct ranges {
  scan_range head;
  ranges(const partition_record& partition, const disk_record* disk) {
    init_scan_range_head(&head);
    init_scan_ranges(&partition, disk, &head);
  }
  ~ranges() { free_scan_ranges(&head); }
  std::vector<std::pair<u64, u64>> list() const {
    std::vector<std::pair<u64, u64>> out;
    for (const scan_range* r = head.next; r != &head; r = r->next) out.emplace_back(r->start, r->end);
    return out;
  }
  u64 bytes() const {
    u64 total = 0;
    // Both ends belong to the range, so 0-511 counts as 512 bytes.
    for (const auto& [start, end] : list()) total += end - start + 1;
    return total;
  }
};

// The total alone could hide a shifted border, so the test also checks that ranges begin on a
// cluster and end on one or at the end of the disk. The partition starts at 0, which makes disk
// offsets and volume offsets the same.
TEST(NtfsUsedSpace, LeavesExactlyTheFreeClusters) {
  for (const char* name : {"ntfs_c512", "ntfs_c4k", "ntfs_s4k"}) {
    SCOPED_TRACE(name);
    const std::string image = kvtest::fixture_path(std::string("ntfs_undelete/") + name + ".img");
    // The digest is taken again at the end, to show that finding the used clusters does not write
    // to the image.
    const std::uint64_t before = undeletetest::file_digest(image);
    disk_record* disk = fstest::open_image_disk(image, std::string(name) == "ntfs_s4k" ? 4096 : 512);
    partition_record partition = fstest::fresh_partition(0, disk->disk_size);
    partition.upart_type = UP_NTFS;
    // The library's own count of free clusters is the oracle.
    std::atomic<int> stop{0};
    dir_session session{};
    ASSERT_EQ(open_ntfs_dir_session(&session, disk, &partition, 0, &stop), 0);
    ntfs_volume* volume = ntfs_private_of(&session)->volume;
    // This call makes the library count the free clusters, so it must come before free_clusters is
    // read.
    ASSERT_EQ(ntfs_volume_get_free_space(volume), 0);
    const u64 cluster = volume->cluster_size;
    const u64 free_bytes = static_cast<u64>(volume->free_clusters) * cluster;
    // Bytes behind the last cluster belong to no cluster, so no remover can call them used and
    // they stay in the scan.
    const u64 tail = disk->disk_size - static_cast<u64>(volume->nr_clusters) * cluster;
    // The volume belongs to the session, so the numbers needed from it are already in locals by
    // now.
    close_ntfs_dir_session(&session);
    ranges scan(partition, disk);
    EXPECT_EQ(remove_used_space(disk, &partition, &scan.head), cluster);
    EXPECT_EQ(scan.bytes(), free_bytes + tail);
    for (const auto& [start, end] : scan.list()) {
      EXPECT_EQ(start % cluster, 0u);
      EXPECT_TRUE((end + 1) % cluster == 0 || end + 1 == disk->disk_size);
    }
    disk->release(disk);
    EXPECT_EQ(undeletetest::file_digest(image), before);
  }
}

// A FAT16 volume of 512-byte sectors: 1 reserved sector, 2 FATs of 1 sector, 16 root entries
// (1 sector), 2 sectors per cluster: data from sector 4 (64 sectors: 30 clusters).
std::vector<u8> small_fat16(const std::vector<std::pair<u32, u16>>& entries, u8 sectors = 64) {
  std::vector<u8> bytes(sectors * 512u);
  u8* b = bytes.data();
  b[11] = 0x00, b[12] = 0x02;  // bytes per sector
  b[13] = 2;                   // sectors per cluster
  b[14] = 1;                   // reserved
  b[16] = 2;                   // FATs
  b[17] = 16;                  // root entries
  b[19] = sectors;             // total sectors
  b[22] = 1;                   // sectors per FAT
  for (const auto& [cluster, value] : entries) {
    // Entries are 16 bits, low byte first, in the first FAT, which begins at byte 512. Cluster 2
    // is therefore at 516 and 517. The second FAT stays zero.
    b[512 + 2 * cluster] = static_cast<u8>(value);
    b[512 + 2 * cluster + 1] = static_cast<u8>(value >> 8);
  }
  return bytes;
}

// The system area is the first four sectors, so even an empty FAT leaves a list that begins at
// byte 2048.
TEST(FatUsedSpace, RemovesTheSystemAreaAndUsedClusters) {
  constexpr u64 data = 4 * 512, cluster = 1024, end = 64 * 512 - 1;
  // In the second case clusters 2, 3, 6 and 7 are taken, 7 by the bad cluster mark 0xFFF7, so 4
  // and 5 stay along with 8 and up. In the third, cluster 31 is the last of the 30 because
  // numbering starts at 2.
  struct fat_case {
    const char* what;
    std::vector<std::pair<u32, u16>> entries;
    std::vector<std::pair<u64, u64>> left;
  } cases[] = {
      {"empty FAT", {}, {{data, end}}},
      {"two runs with free clusters between them",
       {{2, 3}, {3, 0xFFFF}, {6, 0xFFFF}, {7, 0xFFF7}},
       {{data + 2 * cluster, data + 4 * cluster - 1}, {data + 6 * cluster, end}}},
      {"last cluster used", {{31, 0xFFFF}}, {{data, end - cluster}}},
  };
  for (const fat_case& c : cases) {
    SCOPED_TRACE(c.what);
    kvtest::DiskGuard disk(kvtest::make_memory_disk(small_fat16(c.entries)));
    partition_record partition = fstest::fresh_partition(0, disk->disk_size);
    // Set by hand because remove_used_space chooses the remover from this field alone.
    partition.upart_type = UP_FAT16;
    ranges scan(partition, disk);
    EXPECT_EQ(remove_used_space(disk, &partition, &scan.head), cluster);
    EXPECT_EQ(scan.list(), c.left);
  }
}

// Cluster 2 is marked as used, so a remover that accepted the damaged layout would take bytes away
// and fail the size check.
TEST(FatUsedSpace, BootSectorsThatGiveNoLayoutRemoveNothing) {
  struct damage {
    const char* what;
    unsigned offset;
    // Byte 13 holds the sectors per cluster. Byte 19 set to 3 makes the volume shorter than its
    // four system sectors. Byte 12 is the high byte of the sector size, so clearing it turns 512
    // into 0.
    u8 value;
  } cases[] = {{"sectors per cluster 0", 13, 0}, {"data start past the end", 19, 3}, {"sector size 0", 12, 0}};
  for (const damage& d : cases) {
    SCOPED_TRACE(d.what);
    std::vector<u8> bytes = small_fat16({{2, 0xFFFF}});
    bytes[d.offset] = d.value;
    kvtest::DiskGuard disk(kvtest::make_memory_disk(bytes));
    partition_record partition = fstest::fresh_partition(0, disk->disk_size);
    partition.upart_type = UP_FAT16;
    ranges scan(partition, disk);
    EXPECT_EQ(remove_used_space(disk, &partition, &scan.head), 0u);
    EXPECT_EQ(scan.bytes(), disk->disk_size);
  }
}

// The same picture is stored twice, and only the copy in free space may be written out. This runs
// the whole carving pass, from removing used clusters to the output file.
TEST(FreeSpaceCarving, CarvesOnlyFreeClustersOnTheFileSystemsGrid) {
  // A picture in clusters 2 to 11 (in use) and one in cluster 20 (free).
  std::vector<std::pair<u32, u16>> chain;
  // Ten clusters of 1024 bytes hold the 9000-byte picture, each entry naming the next one and 11
  // ending the chain.
  for (u32 c = 2; c < 11; ++c) chain.emplace_back(c, static_cast<u16>(c + 1));
  chain.emplace_back(11, 0xFFFF);
  std::vector<u8> image = small_fat16(chain, 200);
  const std::vector<u8> jpeg = formattest::make_jpeg(9000);
  std::copy(jpeg.begin(), jpeg.end(), image.begin() + 2048);
  // Cluster 20 lies 18 clusters after cluster 2, the first in the data area, so the copy starts at
  // 2048 + 18432 = 20480.
  std::copy(jpeg.begin(), jpeg.end(), image.begin() + 2048 + 18 * 1024);
  carvetest::RunFixture fx(image, 512);
  fx.partition.upart_type = UP_FAT16;
  carvetest::MessageLog log;
  // Static, so that the lambda below can write to it without a capture.
  static u32 block_size;
  log.on_message = [](const carvetest::Message& m) {
    if (m.code == CARVE_PASS_START) block_size = reinterpret_cast<const carving_run*>(m.value)->block_size;
  };
  EXPECT_EQ(carve_partition(fx.folder.c_str(), carvetest::MessageLog::window(), fx.disk, &fx.partition, 1), 0);
  // The block size has become the cluster size that the FAT remover answered.
  EXPECT_EQ(block_size, 1024u);
  // Byte 20480 is sector 40, which gives the number in the file name; the copy in use would have
  // begun at sector 4.
  EXPECT_EQ(fx.output_files(), (std::vector<std::string>{"f0000040.jpg"}));
}

}  // namespace
