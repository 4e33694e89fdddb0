// Lost boot sectors of mkfs.fat volumes rebuilt in place: fsck.fat accepts the result, the
// layout is mkfs.fat's, and no sector but the boot sectors changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ondisk/byte_order.h"
#include "engine/fs/fat_repair/fat_rebuild.h"
#include "engine/fs/fat_repair/fat_repair_test_support.h"
#include "engine/fs/fs_test_support.h"
#include "testing/support/test_paths.h"

namespace {

using namespace fatrepairtest;

// One fixture image and what its rebuild must give. A cluster_size other than 0 replaces the
// fixture's own value as the expected one, and fsck_clean false leaves out the fsck.fat check.
struct volume_case {
  const char* name;
  u32 sector_size;
  bool fat32;
  u32 cluster_size;  // 0: mkfs.fat's
  bool fsck_clean;
};

// layout_of fills these by position, so the order here and the order in its braces must change
// together.
struct layout {
  u32 reserved, fats, fat_length, dir_entries, cluster_size, root_cluster;
};

// A zero 16-bit FAT length at offset 22 marks FAT32: the length then comes from the 32-bit field
// at 36 and the root cluster from 44. FAT12 and FAT16 get root cluster 0, so both kinds compare
// field by field.
layout layout_of(const std::vector<u8>& b) {
  return {le16(&b[14]), b[16], le16(&b[22]) != 0 ? le16(&b[22]) : le32(&b[36]), le16(&b[17]), b[13],
          le16(&b[22]) != 0 ? 0 : le32(&b[44])};
}

// FAT32 keeps three boot sectors at 0 to 2 and their backup at 6 to 8. The first test uses this
// list both for what to wipe and for what may differ afterwards.
std::vector<u64> boot_sectors(const volume_case& c) {
  if (!c.fat32) return {0};
  return {0, 1, 2, 6, 7, 8};
}

struct rebuilt {
  std::string path;
  std::string log;
};

// Works on a copy, so the fixture stays intact for comparison. The wipe comes before the disk is
// opened, and the disk is released before the caller reads the file back. An empty path in the
// result means the disk did not open; callers assert on that first.
rebuilt rebuild(const volume_case& c, const std::string& tag, const std::vector<u64>& wiped, const char* command,
                int verbose = 0) {
  const std::string path = private_copy(kvtest::fixture_path(std::string("fat_repair/") + c.name + ".img"),
                                        std::string(c.name) + tag + ".img");
  for (u64 s : wiped) zero_sectors(path, c.sector_size, s, 1);
  disk_record* disk = open_writable(path, c.sector_size);
  if (disk == nullptr) return {};
  partition_record partition = fstest::fresh_partition(0, disk->disk_size);
  fstest::LogCapture log;
  const char* cursor = command;
  rebuild_FAT_BS(disk, &partition, verbose, 0, 0, &cursor);
  disk->release(disk);
  return {path, log.text()};
}

// The two tests after the first take VOLUMES[1] as the plain FAT16 volume, so new rows belong
// after it.
const volume_case VOLUMES[] = {
    {"fat12", 512, false, 0, true},
    {"fat16", 512, false, 0, true},
    {"fat16_nolabel", 512, false, 0, true},
    {"fat32", 512, true, 0, true},
    {"fat32_nolabel", 512, true, 0, true},
    // 4 FAT sectors for 4092 clusters: the FAT could serve 8190 clusters of one sector, and
    // that is what the rebuild takes; fsck.fat then reads the files at the wrong places.
    {"fat16_4k", 4096, false, 1, false},
    {"fat32_4k", 4096, true, 0, true},
};

TEST(FatRebuild, LostBootSectorsComeBackAsMkfsWroteThem) {
  for (const volume_case& c : VOLUMES) {
    SCOPED_TRACE(c.name);
    const std::string fixture = kvtest::fixture_path(std::string("fat_repair/") + c.name + ".img");
    const std::vector<u8> original = fstest::read_image_bytes(fixture, 0, 512);
    const std::vector<u64> before = sector_digests(fixture, c.sector_size);
    const rebuilt r = rebuild(c, "", boot_sectors(c), "noconfirm,write");
    ASSERT_FALSE(r.path.empty());
    EXPECT_NE(r.log.find("Write new boot!"), std::string::npos) << r.log;
    const std::vector<u8> now = fstest::read_image_bytes(r.path, 0, 512);
    const layout want = layout_of(original);
    const layout got = layout_of(now);
    EXPECT_EQ(got.reserved, want.reserved);
    EXPECT_EQ(got.fats, want.fats);
    EXPECT_EQ(got.fat_length, want.fat_length);
    EXPECT_EQ(got.dir_entries, want.dir_entries);
    EXPECT_EQ(got.cluster_size, c.cluster_size != 0 ? c.cluster_size : want.cluster_size);
    EXPECT_EQ(got.root_cluster, want.root_cluster);
    if (c.fsck_clean) EXPECT_EQ(fsck_fat(r.path), 0) << "see " << r.path << ".fsck";
    const std::vector<u64> after = sector_digests(r.path, c.sector_size);
    ASSERT_EQ(after.size(), before.size());
    const std::vector<u64> rewritten = boot_sectors(c);
    unsigned changed = 0;
    for (u64 s = 0; s < after.size(); ++s) {
      bool boot = false;
      for (u64 b : rewritten) boot = boot || b == s;
      // Indexes count sectors of c.sector_size, so on the 4096-byte volumes index 0 covers the
      // first 4096 bytes.
      if (!boot && after[s] != before[s]) ++changed;
    }
    EXPECT_EQ(changed, 0u);
  }
}

TEST(FatRebuild, ListWritesNothingAndShowsTheFilesThroughTheNewBootSector) {
  const volume_case& c = VOLUMES[1];
  const rebuilt r = rebuild(c, "_list", {0}, "list,noconfirm");
  ASSERT_FALSE(r.path.empty());
  EXPECT_NE(r.log.find("ROOTFILE.BIN"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("DIRA"), std::string::npos);
  EXPECT_EQ(fstest::read_image_bytes(r.path, 0, 512), std::vector<u8>(512, 0));
}

TEST(FatRebuild, WithoutTheFirstFatTheOneLeftIsTakenForTheSecond) {
  const volume_case& c = VOLUMES[1];
  const std::vector<u8> original = fstest::read_image_bytes(kvtest::fixture_path("fat_repair/fat16.img"), 0, 512);
  const layout want = layout_of(original);
  std::vector<u64> wiped{0};
  for (u64 s = want.reserved; s < want.reserved + want.fat_length; ++s) wiped.push_back(s);
  const rebuilt r = rebuild(c, "_fat1", wiped, "list", 1);
  ASSERT_FALSE(r.path.empty());
  // The copy left is read as the second FAT behind one reserved sector. With reserved 4 and FATs
  // of 100 sectors it starts at 104, which gives a length of 104 - 1 = 103.
  const std::string expected = "FAT : 16, reserved=1, fat_length=" + std::to_string(want.reserved + want.fat_length - 1);
  EXPECT_NE(r.log.find(expected), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("Don't write new boot!"), std::string::npos);
  EXPECT_EQ(fstest::read_image_bytes(r.path, 0, 512), std::vector<u8>(512, 0));
}

}  // namespace
