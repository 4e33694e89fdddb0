/*
 * Runs both checks on small volumes built in memory and on a private copy of a FAT16 image, then
 * looks at the captured log, the recorded reads and the writes. The builders leave the FATs
 * identical and sound, so each test adds just the condition it is after. Since the checks must not
 * change the disk, the tests also assert that no write took place or that sector digests stay
 * equal.
 */
#include "engine/fs/fat_repair/fat_table_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ondisk/byte_order.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/fs/fat_repair/fat_repair_test_support.h"
#include "engine/fs/fs_test_support.h"
#include "testing/support/memory_disk.h"
#include "testing/support/test_paths.h"

namespace {

using namespace fatrepairtest;

// Copied out before the disk guard and the log capture go out of scope, so the assertions can run
// afterwards.
struct check_run {
  int result;
  std::string log;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> reads;
  std::size_t writes;
};

// disk_size may exceed the bytes given, which lets a test declare a large volume while filling in
// only its first sectors. Verbosity 0 keeps the tally quiet for sectors that are sound and equal.
check_run check(std::vector<u8> bytes, u64 disk_size, int kind) {
  kvtest::DiskGuard disk(kvtest::make_memory_disk(std::move(bytes), 512, disk_size));
  partition_record partition = fstest::fresh_partition(0, disk_size);
  partition.upart_type = kind;
  fstest::LogCapture log;
  const int result = repair_FAT_table(disk, &partition, 0, nullptr);
  const auto& state = kvtest::memory_disk_state(disk);
  return {result, log.text(), state.reads, state.writes.size()};
}

// A FAT12 floppy-like volume: 1 reserved sector, FATs of fat_length sectors, 224 root entries.
std::vector<u8> fat12_volume(u32 fat_length, u32 fats, u16 sectors) {
  std::vector<u8> b(sectors * 512u);
  b[0] = 0xEB;
  b[1] = 0x3C;
  b[2] = 0x90;
  put_le16(&b[11], 512);
  b[13] = 1;
  put_le16(&b[14], 1);
  b[16] = static_cast<u8>(fats);
  put_le16(&b[17], 224);
  put_le16(&b[19], sectors);
  b[21] = 0xF8;
  put_le16(&b[22], static_cast<u16>(fat_length));
  std::memcpy(&b[54], "FAT12   ", 8);
  put_le16(&b[510], 0xAA55);
  // These bytes make entry 0 0xFF8 and entry 1 0xFFF. The other entries stay 0, which is free, so
  // each copy is sound and all are equal.
  for (u32 f = 0; f < fats; ++f) {
    u8* fat = &b[(1 + f * fat_length) * 512];
    fat[0] = 0xF8;
    fat[1] = 0xFF;
    fat[2] = 0xFF;
  }
  return b;
}

TEST(FatTableCheck, Fat12ReadsTwoSectorsAtATimeAndOneAtTheFatsEnd) {
  const check_run r = check(fat12_volume(9, 2, 2880), 2880 * 512, UP_FAT12);
  EXPECT_EQ(r.result, 0);
  EXPECT_NE(r.log.find("FATs seems Ok, nothing to do."), std::string::npos);
  // Looks for an exact offset and length anywhere among the reads, so their order and any extra
  // reads don't matter.
  auto read = [&](u64 sector, u32 count) {
    for (const auto& x : r.reads)
      if (x.first == sector * 512 && x.second == count) return true;
    return false;
  };
  // FAT1 fills sectors 1 to 9 and FAT2 10 to 18. With 2847 clusters the last is 2848, whose entry
  // starts at byte 4272, inside the ninth FAT sector, so the walk does reach the single-sector
  // reads.
  EXPECT_TRUE(read(1, 1024));
  EXPECT_TRUE(read(10, 1024));
  EXPECT_TRUE(read(9, 512));
  EXPECT_TRUE(read(18, 512));
  EXPECT_EQ(r.writes, 0u);
}

TEST(FatTableCheck, ClustersPastTheFatsCapacityAreNotRead) {
  // One FAT sector holds entries 0 to 340; 340 clusters make the last one 341, whose entry would
  // take the sector's last byte and one past it.
  const check_run r = check(fat12_volume(1, 2, 1 + 2 + 14 + 340), 357 * 512, UP_FAT12);
  EXPECT_EQ(r.result, 0);
  // The log shows the number taken from the boot sector; the walk itself stops at 340.
  EXPECT_NE(r.log.find("cluster=2..341"), std::string::npos);
  // The reserved sector and the two one-sector FATs end at sector 3, so a longer read would have
  // left the FATs.
  for (const auto& x : r.reads) EXPECT_LE(x.first + x.second, 3u * 512) << x.first;
}

// The expected message belongs to the check_FAT step, which turns the volume down before
// repair_FAT_table tests the number of FATs itself.
TEST(FatTableCheck, ThreeFatsAreRefused) {
  const check_run r = check(fat12_volume(9, 3, 2880), 2880 * 512, UP_FAT12);
  EXPECT_EQ(r.result, 1);
  EXPECT_NE(r.log.find("Boot sector not valid, can't check FAT."), std::string::npos);
}

TEST(FatTableCheck, Fat32RootClusterMarkedFreeIsReportedInEveryCopy) {
  // Only three sectors have contents, and no FAT entry is set in them. Entry 2 is the root
  // cluster, so its 0 counts as damage, while the zeros of other clusters are merely free.
  std::vector<u8> b(3 * 512);
  b[0] = 0xEB;
  b[1] = 0x58;
  b[2] = 0x90;
  put_le16(&b[11], 512);
  b[13] = 1;
  put_le16(&b[14], 32);
  b[16] = 2;
  b[21] = 0xF8;
  // One-sector clusters make 70000 of them, above the 65525 from which a volume is FAT32. Each FAT
  // of 600 sectors has room for 76800 entries.
  const u32 sectors = 32 + 2 * 600 + 70000;
  put_le32(&b[32], sectors);
  put_le32(&b[36], 600);
  put_le32(&b[44], 2);
  put_le16(&b[48], 1);
  std::memcpy(&b[82], "FAT32   ", 8);
  put_le16(&b[510], 0xAA55);
  const check_run r = check(b, static_cast<u64>(sectors) * 512, UP_FAT32);
  EXPECT_EQ(r.result, 0);
  // Both copies are damaged alike, so neither line ends with "using". FAT2 starts at 32 + 600.
  EXPECT_NE(r.log.find("repair_FAT_table: doesn't correct FAT1 (sector 32)\n"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("repair_FAT_table: doesn't correct FAT2 (sector 632)\n"), std::string::npos);
  EXPECT_EQ(r.writes, 0u);
}

TEST(FatRootCheck, ImpossibleEntriesInTheFixedRoot) {
  struct root_case {
    const char* entry;
    int kind;
    int result;
    bool logged;
  };
  const root_case cases[] = {
      {"README  TXT", UP_FAT12, 0, true},
      {"read me.txt", UP_FAT12, 0, false},
      {"README  TXT", UP_FAT32, 1, false},
  };
  for (const root_case& c : cases) {
    SCOPED_TRACE(c.entry);
    std::vector<u8> volume = fat12_volume(9, 2, 2880);
    // Second slot of the root, which begins at sector 19. The slot before it stays zero, so the
    // bad name is found only if the scan goes on past an empty slot.
    u8* root = &volume[19 * 512 + 32];
    std::memcpy(root, c.entry, 11);
    root[11] = 0x20;
    kvtest::DiskGuard disk(kvtest::make_memory_disk(volume, 512));
    partition_record partition = fstest::fresh_partition(0, volume.size());
    partition.upart_type = c.kind;
    fstest::LogCapture log;
    EXPECT_EQ(FAT_init_rootdir(disk, &partition, 0, nullptr), c.result);
    EXPECT_EQ(log.text().find("doesn't seem needed") != std::string::npos, c.logged);
    EXPECT_TRUE(kvtest::memory_disk_state(disk).writes.empty());
  }
}

TEST(FatTableCheck, MkfsVolumeWithOneFat2SectorEdited) {
  const std::string path = private_copy(kvtest::fixture_path("fat_repair/fat16.img"), "fat16_repairfat.img");
  ASSERT_FALSE(path.empty());
  const std::vector<u8> boot = fstest::read_image_bytes(path, 0, 512);
  // Reserved sectors plus the length of FAT1 give the start of FAT2.
  const u64 fat2 = le16(&boot[14]) + le16(&boot[22]);
  // Opens the image anew on each call, so the second run sees the bytes edited in between.
  auto run = [&]() {
    disk_record* disk = open_writable(path, 512);
    partition_record partition = fstest::fresh_partition(0, disk->disk_size);
    fstest::LogCapture log;
    EXPECT_EQ(repair_FAT_table(disk, &partition, 0, nullptr), 0);
    disk->release(disk);
    return log.text();
  };
  const std::string sound = run();
  EXPECT_NE(sound.find("FATs seems Ok, nothing to do."), std::string::npos);
  // A sector that is sound and equal in both copies produces no tally line at this verbosity.
  EXPECT_EQ(sound.find("nbr_fat_unreadable"), std::string::npos);

  // Entry 300 of FAT2 (sector 1) says 1, entry 10 (sector 0) 0xFFF0: damaged twice, reported once.
  {
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    const u8 one[2] = {1, 0};
    // A sector holds 256 two-byte entries, so entry 300 is number 44 of the FAT's second sector,
    // at byte 88.
    f.seekp(static_cast<std::streamoff>((fat2 + 1) * 512 + 2 * (300 - 256)));
    f.write(reinterpret_cast<const char*>(one), 2);
  }
  // Taken after the edit and before the second run, so the comparison at the end covers only what
  // the check did.
  const std::vector<u64> before = sector_digests(path, 512);
  const std::string edited = run();
  // good_fat_nbr counts from 0, so 0 here is the FAT1 of the message below.
  EXPECT_NE(edited.find("nbr_fat_unreadable 0, nbr_fat_corrupted 1, nbr_fat_ok 1, good_fat_nbr 0, fat_mismatch 1"),
            std::string::npos)
      << edited;
  const std::string line = "repair_FAT_table: doesn't correct FAT2 (sector " + std::to_string(fat2 + 1) + ") using FAT1\n";
  EXPECT_NE(edited.find(line), std::string::npos) << edited;
  EXPECT_EQ(edited.find("doesn't correct FAT1"), std::string::npos);
  EXPECT_EQ(edited.find("FATs seems Ok"), std::string::npos);
  EXPECT_EQ(sector_digests(path, 512), before);
}

}  // namespace
