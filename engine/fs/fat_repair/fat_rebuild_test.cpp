/*
 * Checks the steps of the boot sector search one by one on small images built in memory, then the
 * whole search on images that must not lead to a write. The helpers at the top write FAT sectors
 * and directory entries into byte vectors, which become memory disks that can be larger than their
 * image. The step tests call one function with known input and compare its number; the last group
 * goes through rebuild, which returns the log and the count of writes.
 */
#include "engine/fs/fat_repair/fat_rebuild.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ondisk/byte_order.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/fs/fs_test_support.h"
#include "testing/support/memory_disk.h"

namespace {

constexpr u64 MIB = 1 << 20;

// A contiguous FAT16 (entry n holds n + 1) over its first `used` sectors, starting at `first`.
void put_fat16(std::vector<u8>& image, u64 first, u32 used) {
  // Entries 0 and 1 hold the media and end marks, so links start at entry 2. A sector holds 256
  // entries: with used = 20 the last one written is entry 5119, holding 5120.
  u8* fat = image.data() + first * 512;
  put_le16(fat, 0xFFF8);
  put_le16(fat + 2, 0xFFFF);
  for (u32 n = 2; n < used * 256; ++n) put_le16(fat + 2 * n, static_cast<u16>(n + 1));
}

// A FAT12 of `bytes` bytes whose entries 2 to entries - 1 each point to the next cluster.
std::vector<u8> contiguous_fat12(std::size_t bytes, u32 entries) {
  std::vector<u8> fat(bytes);
  for (u32 n = 2; n < entries; ++n) {
    // Two entries share three bytes, so entry n starts at byte n + n / 2. Entry 2 fills byte 3 and
    // the low half of byte 4; entry 3 the high half of byte 4 and byte 5. The masks keep the
    // neighbour's half. 1024 entries end exactly at byte 1535, the last of three 512-byte sectors.
    const u32 at = n + n / 2;
    const u32 v = n + 1;
    if ((n & 1) == 0) {
      fat[at] = static_cast<u8>(v);
      fat[at + 1] = static_cast<u8>((fat[at + 1] & 0xF0) | (v >> 8));
    } else {
      fat[at] = static_cast<u8>((fat[at] & 0x0F) | (v << 4));
      fat[at + 1] = static_cast<u8>(v >> 4);
    }
  }
  return fat;
}

// Copies 11 bytes without a terminator, so name must be padded to that length. The cluster number
// is split, high half at 20 and low half at 26; the other bytes of the entry stay as they were.
void put_entry(u8* at, const char* name, u8 attribute, u32 cluster) {
  std::memcpy(at, name, 11);
  at[11] = attribute;
  put_le16(at + 20, static_cast<u16>(cluster >> 16));
  put_le16(at + 26, static_cast<u16>(cluster));
}

TEST(FatSectorIndex, Cases) {
  struct sector_case {
    const char* what;
    std::vector<u8> sector;
    bool fat12, fat16, fat32;
    int bits;
    u64 index;
  };
  std::vector<u8> fat16_third(512);
  // The third sector has index 2 and starts at entry 512, so its links run from 513 to 768.
  for (u32 j = 0; j < 256; ++j) put_le16(&fat16_third[2 * j], static_cast<u16>(2 * 256 + j + 1));
  std::vector<u8> twice = fat16_third;
  // Entries 10 and 20 now link to the same cluster, which cannot happen in a sound FAT because a
  // cluster has one predecessor at most.
  put_le16(&twice[20], 0x0123);
  put_le16(&twice[40], 0x0123);
  std::vector<u8> fat32_second(512);
  for (u32 j = 0; j < 128; ++j) put_le32(&fat32_second[4 * j], 128 + j + 1);
  // 512 is not a multiple of 3, so entries straddle the sector borders: entry 341 starts at byte
  // 511 and entry 682 at byte 1023. Sectors 1 and 2 therefore both begin in the middle of an
  // entry, each at a different phase.
  const std::vector<u8> fat12 = contiguous_fat12(3 * 512, 1024);
  std::vector<u8> fat12_sector1(fat12.begin() + 512, fat12.begin() + 1024);
  std::vector<u8> fat12_sector2(fat12.begin() + 1024, fat12.end());
  std::vector<u8> first16(512);
  const u8 start16[] = {0xF8, 0xFF, 0xFF, 0xFF};
  std::memcpy(first16.data(), start16, 4);
  std::vector<u8> noise(512);
  for (u32 i = 0; i < 512; ++i) noise[i] = static_cast<u8>(i * 37 + 11);
  const sector_case cases[] = {
      {"FAT16, third sector", fat16_third, false, true, false, 16, 2},
      {"FAT16, one link twice", twice, false, true, false, 0, 0},
      {"FAT32, second sector", fat32_second, false, false, true, 32, 1},
      {"FAT32 not allowed", fat32_second, false, true, false, 0, 0},
      {"FAT12, second sector", fat12_sector1, true, false, false, 12, 1},
      {"FAT12, third sector", fat12_sector2, true, false, false, 12, 2},
      {"FAT16 first sector, media and end marks only", first16, false, true, false, 16, 0},
      {"zeros", std::vector<u8>(512), true, true, true, 0, 0},
      {"noise", noise, true, true, true, 0, 0},
  };
  for (const sector_case& c : cases) {
    SCOPED_TRACE(c.what);
    // 99 matches no expected index, so a match that leaves the output unset shows up.
    u64 index = 99;
    EXPECT_EQ(guess_fat_sector_index(c.sector.data(), c.fat12, c.fat16, c.fat32, &index, 512), c.bits);
    if (c.bits != 0) { EXPECT_EQ(index, c.index); }
  }
}

TEST(FatSectorIndex, Fat12At4096Bytes) {
  // Links end at 4080 (0xFF0), below the FAT12 bad-cluster and end marks. The second sector starts
  // inside entry 2730, whose first byte is 4095.
  const std::vector<u8> fat12 = contiguous_fat12(2 * 4096, 4080);
  u64 index = 0;
  EXPECT_EQ(guess_fat_sector_index(fat12.data() + 4096, true, false, false, &index, 4096), 12);
  EXPECT_EQ(index, 1u);
}

TEST(FatLayout, TwoFat16CopiesAtSectors1And257) {
  std::vector<u8> image(2 * MIB);
  // Just 20 of the 256 sectors are filled in each copy, so the length has to come from the
  // distance between the copies, 257 - 1 = 256, and not from where the links end.
  put_fat16(image, 1, 20);
  put_fat16(image, 257, 20);
  kvtest::DiskGuard disk(kvtest::make_memory_disk(image, 512, 20 * MIB));
  partition_record partition = fstest::fresh_partition(0, 20 * MIB);
  u32 reserved = 0;
  u32 fat_length = 0;
  EXPECT_EQ(fat_find_info(&fat_length, disk, &reserved, &partition, 600 * 512, true, true, false, 1, 0), UP_FAT16);
  EXPECT_EQ(reserved, 1u);
  EXPECT_EQ(fat_length, 256u);
}

TEST(FatLayout, ClusterSizeFromFatLength) {
  // 256 FAT16 sectors hold 65536 entries. 1000000 / 65536 is a little over 15, and the next power
  // of two is 16; 1000 sectors fit with one sector per cluster. A FAT length or kind of 0 gives 0.
  EXPECT_EQ(calcul_sectors_per_cluster(512, 256, UP_FAT16, 1000000), 16u);
  EXPECT_EQ(calcul_sectors_per_cluster(512, 256, UP_FAT16, 1000), 1u);
  EXPECT_EQ(calcul_sectors_per_cluster(512, 0, UP_FAT16, 1000000), 0u);
  EXPECT_EQ(calcul_sectors_per_cluster(512, 256, 0, 1000000), 0u);
}

TEST(FatRootDirectory, ClassifiedEntries) {
  struct entry_case {
    const char* name;
    u8 attribute;
    unsigned index;
    int kind;
  };
  // The literal with the deleted mark is split because the hex escape would otherwise swallow the
  // letters E, A and D after it. The label appears twice since its lower-case letters pass at
  // index 3 but not at 12.
  const entry_case cases[] = {
      {"README  TXT", 0x20, 12, 1}, {"readme  txt", 0x20, 12, 2}, {"\xE5" "EADME  TXT", 0x20, 12, 1},
      {" EADME  TXT", 0x20, 12, 2}, {"A*B     TXT", 0x20, 12, 2}, {"My Label   ", 0x08, 3, 1},
      {"My Label   ", 0x08, 12, 2}, {"x(long)    ", 0x0F, 12, 1},
  };
  for (const entry_case& c : cases) {
    SCOPED_TRACE(c.name);
    u8 entry[32] = {};
    put_entry(entry, c.name, c.attribute, 5);
    EXPECT_EQ(classify_fat_dir_entry(entry, c.index), c.kind);
  }
  u8 zeros[32] = {};
  EXPECT_EQ(classify_fat_dir_entry(zeros, 0), 0);
  // A zero first byte counts as an empty entry just when the other 31 bytes are zero too.
  zeros[31] = 1;
  EXPECT_EQ(classify_fat_dir_entry(zeros, 0), 2);
}

TEST(FatRootDirectory, ForwardCountOverA32SectorRoot) {
  std::vector<u8> image(200 * 512);
  const u64 root = 10;
  // The root covers sectors 10 to 41: five entries, then zeros up to the 0x5A fill at sector 42.
  // Forward, the fill is met after 32 sectors; backward from 41, the empty sector 9 is met after
  // 32 sectors. Both give 32 * 16 = 512.
  for (unsigned i = 0; i < 5; ++i) put_entry(&image[root * 512 + 32 * i], "FILE    TXT", 0x20, 3 + i);
  for (u64 s = root + 32; s < 200; ++s) std::memset(&image[s * 512], 0x5A, 512);
  kvtest::DiskGuard disk(kvtest::make_memory_disk(image, 512));
  const partition_record partition = fstest::fresh_partition(0, image.size());
  EXPECT_EQ(count_dir_entries_forward(&partition, disk, root, 0), 512u);
  EXPECT_EQ(find_dir_entries(&partition, disk, root + 31, 0), 512u);
}

// Root at cluster 2 of a FAT32 with two sectors per cluster, holding `subdirs` folders; all but
// `strays` of them have ".." = 0.
u32 root_found(unsigned subdirs, unsigned strays) {
  const u64 data = 40;  // 32 reserved + two FATs of 4 sectors
  std::vector<u8> image(400 * 512);
  for (unsigned i = 0; i < subdirs; ++i) {
    char name[12];
    // Five characters and six spaces make the 11 bytes of a short name, and the terminator fills
    // the array.
    std::snprintf(name, sizeof name, "DIR%02u      ", i);
    const u32 cluster = 3 + i;
    put_entry(&image[data * 512 + 32 * i], name, 0x10, cluster);
    // Folder i lives in cluster 3 + i, so folder 0 is at sector 42, right behind the root's two
    // sectors. The root cluster has room for 32 entries, which limits subdirs.
    u8* sub = &image[(data + (cluster - 2) * 2) * 512];
    put_entry(sub, ".          ", 0x10, cluster);
    put_entry(sub + 32, "..         ", 0x10, i < strays ? 7 : 0);
  }
  kvtest::DiskGuard disk(kvtest::make_memory_disk(image, 512));
  const partition_record partition = fstest::fresh_partition(0, image.size());
  return fat32_find_root_cluster(disk, &partition, 2, 150, 32, 4, 0, 0, 2, 2);
}

TEST(FatRootDirectory, Fat32RootFromItsSubdirectories) {
  // More than nine tenths of the folders must point back: 19 of 20 gives 190 > 180, while 18 of 20
  // gives 180, which is not enough. The last two lines test the minimum of three folders.
  EXPECT_EQ(root_found(20, 1), 2u);
  EXPECT_EQ(root_found(20, 2), 0u);
  EXPECT_EQ(root_found(2, 0), 0u);
  EXPECT_EQ(root_found(3, 0), 2u);
}

struct rebuild_result {
  std::string log;
  std::size_t writes;
};

// The image may be shorter than partition_bytes, even empty, which keeps large partitions cheap to
// test. The writes are counted on the memory disk, so a test can tell a refusal from a rebuild
// without reading sectors back.
rebuild_result rebuild(std::vector<u8> image, u64 partition_bytes, const char* command) {
  kvtest::DiskGuard disk(kvtest::make_memory_disk(image, 512, partition_bytes));
  partition_record partition = fstest::fresh_partition(0, partition_bytes);
  fstest::LogCapture log;
  const char* cursor = command;
  EXPECT_EQ(rebuild_FAT_BS(disk, &partition, 1, 0, 0, &cursor), 0);
  return {log.text(), kvtest::memory_disk_state(disk).writes.size()};
}

TEST(FatRebuildSearch, KindsAllowedBySize) {
  // FAT12 stops at 0x0100B400 bytes, FAT16 above 0x80100000 (kept small: empty disks are read whole).
  EXPECT_NE(rebuild({}, 0x0100B400, "").log.find("p_fat12 0, p_fat16 1, p_fat32 1"), std::string::npos);
  // This partition is one 512-byte sector smaller than the one above, and that is enough to swap
  // FAT32 for FAT12.
  EXPECT_NE(rebuild({}, 0x0100B200, "").log.find("p_fat12 1, p_fat16 1, p_fat32 0"), std::string::npos);
}

TEST(FatRebuildSearch, ClusterTwoInsideTheReservedAndRootAreaIsRefused) {
  // No FAT left; folders say one sector per cluster with cluster 2 at sector c2.
  for (u64 c2 : {1u, 20u}) {
    SCOPED_TRACE(c2);
    std::vector<u8> image(2 * MIB);
    for (u32 cluster : {40u, 50u, 60u}) {
      // Cluster n sits at sector c2 + n - 2 with one sector per cluster: cluster 40 is at sector
      // 39 when c2 is 1 and at 58 when it is 20.
      u8* at = &image[(c2 + cluster - 2) * 512];
      put_entry(at, ".          ", 0x10, cluster);
      put_entry(at + 32, "..         ", 0x10, 0);
    }
    const rebuild_result r = rebuild(image, 2 * MIB, "noconfirm,write");
    EXPECT_NE(r.log.find("Can't find FAT length"), std::string::npos) << r.log;
    EXPECT_EQ(r.writes, 0u);
  }
}

TEST(FatRebuildSearch, NothingFoundEndsWithALogLine) {
  std::vector<u8> noise(MIB);
  // The noise comes from a fixed formula, so each run sees the same bytes.
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<u8>((i * 2654435761u) >> 13);
  for (const std::vector<u8>& image : {std::vector<u8>(), noise}) {
    const rebuild_result r = rebuild(image, 8 * MIB, "noconfirm,write");
    EXPECT_NE(r.log.find("Can't find cluster size"), std::string::npos);
    EXPECT_EQ(r.writes, 0u);
  }
  // A partition of just 16 sectors must also end without a write.
  EXPECT_EQ(rebuild({}, 16 * 512, "noconfirm,write").writes, 0u);
}

}  // namespace
