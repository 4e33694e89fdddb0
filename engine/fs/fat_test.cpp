// FAT boot-sector test and its messages, description, the search builder (also from the FAT32
// backup boot sector), FAT copies, entries and chains, the FAT predicates and the OS/2 boot
// manager, on byte-built boot sectors and tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ondisk/byte_order.h"
#include "engine/disk/tables/partition_description.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/fs/fat.h"
#include "engine/fs/fs_test_support.h"
#include "engine/fs/type_guids.h"
#include "testing/support/memory_disk.h"

namespace {

using Bytes = std::vector<u8>;

using kvtest::contains;

// The defaults describe a consistent FAT16 volume, and a case changes just the fields it is about.
// The data starts at sector 1 + 2 * 20 + 32 = 73 (512 root entries of 32 bytes fill 32 sectors),
// which leaves (20000 - 73) / 4 = 4981 clusters. Their entries plus the two reserved ones take
// 9966 bytes, so a FAT of 20 sectors is the shortest that holds them.
struct FatFields {
  int kind = UP_FAT16;
  u16 sector_size = 512;
  u8 cluster_size = 4;
  u16 reserved = 1;
  u8 fats = 2;
  u16 dir_entries = 512;
  u32 sectors = 20000;
  u32 fat_length = 20;
  u8 media = 0xF8;
  u32 root_cluster = 2;
  u16 backup_boot = 6;
  const char* label = "MY DISK    ";
};

// A boot sector that test_FAT accepts with these fields.
Bytes fat_boot(const FatFields& f) {
  Bytes b(512);
  b[0] = 0xEB;
  b[1] = 0x3C;
  b[2] = 0x90;
  std::memcpy(&b[3], "MSWIN4.1", 8);
  put_le16(&b[11], f.sector_size);
  b[13] = f.cluster_size;
  put_le16(&b[14], f.reserved);
  b[16] = f.fats;
  put_le16(&b[17], f.dir_entries);
  b[21] = f.media;
  put_le16(&b[24], 63);
  put_le16(&b[26], 255);
  // FAT32 keeps its FAT length, label and type text at other offsets than FAT12 and FAT16; the
  // 16-bit sector count at 19 and FAT length at 22 stay 0.
  if (f.kind == UP_FAT32) {
    put_le32(&b[32], f.sectors);
    put_le32(&b[36], f.fat_length);
    put_le32(&b[44], f.root_cluster);
    put_le16(&b[48], 1);
    put_le16(&b[50], f.backup_boot);
    b[66] = 0x29;
    std::memcpy(&b[71], f.label, 11);
    std::memcpy(&b[82], "FAT32   ", 8);
  } else {
    // The count goes in the 16-bit field when it fits and otherwise in the 32-bit one: 20000 is
    // stored at offset 19, but 100000 at offset 32 with offset 19 left 0.
    if (f.sectors < 65536)
      put_le16(&b[19], static_cast<u16>(f.sectors));
    else
      put_le32(&b[32], f.sectors);
    put_le16(&b[22], static_cast<u16>(f.fat_length));
    b[38] = 0x29;
    std::memcpy(&b[43], f.label, 11);
    std::memcpy(&b[54], f.kind == UP_FAT12 ? "FAT12   " : "FAT16   ", 8);
  }
  b[510] = 0x55;
  b[511] = 0xAA;
  return b;
}

// A floppy layout: 1 + 2 * 9 + 14 = 33 sectors before the data leave 2847 clusters of one sector,
// below the 4085 where FAT16 begins.
FatFields fat12() {
  FatFields f;
  f.kind = UP_FAT12;
  f.cluster_size = 1;
  f.dir_entries = 224;
  f.sectors = 2880;
  f.fat_length = 9;
  return f;
}

// There is no fixed root directory, so the data starts at 32 + 2 * 544 = 1120 and 68880 one-sector
// clusters follow. FAT32 needs at least 65525, so a much smaller sector count would change the
// kind.
FatFields fat32() {
  FatFields f;
  f.kind = UP_FAT32;
  f.cluster_size = 1;
  f.reserved = 32;
  f.dir_entries = 0;
  f.sectors = 70000;
  f.fat_length = 544;
  return f;
}

// A disk with the boot sector at offset (and room for the volume after it).
kvtest::DiskGuard disk_with(const Bytes& boot, u64 offset = 0, u32 sector_size = 512, u64 size = 64 << 20) {
  Bytes bytes(offset + 3 * sector_size);
  std::copy(boot.begin(), boot.end(), bytes.begin() + static_cast<long>(offset));
  return kvtest::DiskGuard(kvtest::make_memory_disk(std::move(bytes), sector_size, size));
}

// Checks both sides of the two limits. fat_boot writes the FAT16 text in each case, so the
// expected kinds can come only from the cluster count.
TEST(FatLayout, ClusterCountDecidesTheKind) {
  struct Case {
    u32 clusters;
    int kind;
  };
  for (const Case c : {Case{4084, UP_FAT12}, Case{4085, UP_FAT16}, Case{65524, UP_FAT16}, Case{65525, UP_FAT32}}) {
    FatFields f;
    f.cluster_size = 1;
    // Adds the sectors before the data to the wanted clusters: 4085 + 1 + 40 + 32 = 4158, from
    // which the layout must get 4085 back. The two largest cases exceed 65535 sectors and so use
    // the 32-bit count.
    f.sectors = c.clusters + 1 + 2 * f.fat_length + 32;
    const Bytes b = fat_boot(f);
    fat_layout layout;
    fat_read_layout(b.data(), &layout);
    EXPECT_EQ(layout.clusters, c.clusters);
    EXPECT_EQ(layout.kind, c.kind) << c.clusters;
  }
}

TEST(FatLayout, LargeFatsDoNotWrapTheDataStart) {
  FatFields f = fat32();
  // Twice this length is 0x100000002, which in 32 bits would wrap to 2 and put the data at sector
  // 34, well inside the volume. Computed in 64 bits it lies past the 70000 sectors, so no cluster
  // is left.
  f.fat_length = 0x80000001;
  const Bytes b = fat_boot(f);
  fat_layout layout;
  fat_read_layout(b.data(), &layout);
  EXPECT_EQ(layout.start_data, 32 + 2 * u64{0x80000001});
  EXPECT_EQ(layout.clusters, 0u);
  kvtest::DiskGuard disk = disk_with(b);
  text_buffer_reset();
  partition_record p = fstest::fresh_partition();
  EXPECT_EQ(test_FAT(0, b.data(), disk, &p, 0), 1);
  EXPECT_TRUE(contains(fstest::text_page(), "check_FAT: Incorrect size of partition\n"));
}

TEST(FatBootSector, AcceptsEachKindAndDescribesIt) {
  struct Case {
    const char* name;
    FatFields fields;
    int kind;
    const char* info;
    const char* label;
  };
  // blocksize is the cluster size in bytes, 4 * 512 = 2048 for the FAT16 defaults. The FAT32 label
  // stays empty although fat_boot stored MY DISK at offset 71, so that field does not supply it.
  const Case cases[] = {
      {"FAT12", fat12(), UP_FAT12, "FAT12, blocksize=512", "MY DISK"},
      {"FAT16", FatFields{}, UP_FAT16, "FAT16, blocksize=2048", "MY DISK"},
      {"FAT32", fat32(), UP_FAT32, "FAT32, blocksize=512", ""},
  };
  for (const Case& c : cases) {
    kvtest::DiskGuard disk = disk_with(fat_boot(c.fields));
    partition_record p = fstest::fresh_partition(0, 64 << 20);
    ASSERT_EQ(check_FAT(disk, &p, 0), 0) << c.name;
    EXPECT_EQ(p.upart_type, c.kind);
    EXPECT_STREQ(p.info_text, c.info);
    EXPECT_STREQ(p.volume_label, c.label);
  }
}

TEST(FatBootSector, RefusesEachBrokenRuleWithItsMessage) {
  struct Case {
    const char* name;
    FatFields fields;
    // Patches the finished sector, so one rule is broken while the other bytes keep their accepted
    // values.
    void (*mutate)(Bytes& b);
    const char* message;  // null: refused without a message
  };
  auto with = [](FatFields f, auto change) {
    change(f);
    return f;
  };
  // Some cases depend on the cluster count. A FAT of 19 sectors has 4864 two-byte entries, fewer
  // than the 4983 the default volume needs. The FAT32 clusters are numbered 2 to 68881, so root
  // clusters 1 and 70000 fall on either side of that range.
  const Case cases[] = {
      {"no signature", {}, [](Bytes& b) { b[510] = 0; }, nullptr},
      {"first byte", {}, [](Bytes& b) { b[0] = 0x00; }, nullptr},
      {"three FATs", {}, [](Bytes& b) { b[16] = 3; }, nullptr},
      {"short jump without nop", {}, [](Bytes& b) { b[2] = 0x00; }, "check_FAT: Bad jump in FAT partition\n"},
      {"3 sectors per cluster", {}, [](Bytes& b) { b[13] = 3; }, "check_FAT: Bad number of sectors per cluster\n"},
      {"media 0xF5", {}, [](Bytes& b) { b[21] = 0xF5; }, "check_FAT: Bad media descriptor (0xf5!=0xf8)\n"},
      {"sector size", {}, [](Bytes& b) { put_le16(&b[11], 1024); },
       "check_FAT: number of bytes per sector mismatches 1024 (FAT) != 512 (HD)\n"},
      {"FAT12 root entries 200", fat12(), [](Bytes& b) { put_le16(&b[17], 200); },
       "check_FAT: Bad number of entries in root dir\n"},
      {"FAT12 FAT of 257 sectors", fat12(), [](Bytes& b) { put_le16(&b[22], 257); },
       "check_FAT: Incorrect number of sectors per FAT\n"},
      {"FAT16 no FAT length", {},
       [](Bytes& b) {
         put_le16(&b[22], 0);
         put_le32(&b[36], 0);  // else its bytes would be read as a FAT32 length
       },
       "check_FAT: Incorrect number of sectors per FAT\n"},
      {"FAT16 FAT too short", with(FatFields{}, [](FatFields& f) { f.fat_length = 19; }), [](Bytes&) {},
       "check_FAT: Incorrect number of sectors per FAT\n"},
      {"FAT32 16-bit sectors", fat32(), [](Bytes& b) { put_le16(&b[19], 1); },
       "check_FAT: Incorrect size of partition\n"},
      {"FAT32 root entries", fat32(), [](Bytes& b) { put_le16(&b[17], 16); },
       "check_FAT: Bad number of entries in root dir\n"},
      {"FAT32 root cluster 1", fat32(), [](Bytes& b) { put_le32(&b[44], 1); }, "Bad root_cluster\n"},
      {"FAT32 root cluster past the end", fat32(), [](Bytes& b) { put_le32(&b[44], 70000); }, "Bad root_cluster\n"},
  };
  for (const Case& c : cases) {
    Bytes b = fat_boot(c.fields);
    c.mutate(b);
    kvtest::DiskGuard disk = disk_with(b);
    text_buffer_reset();
    partition_record p = fstest::fresh_partition();
    EXPECT_EQ(test_FAT(0, b.data(), disk, &p, 0), 1) << c.name;
    // An empty page reads as one newline, because text_page adds one after its single empty line;
    // comparing with that shows that nothing was printed.
    if (c.message)
      EXPECT_TRUE(contains(fstest::text_page(), c.message)) << c.name << "\n" << fstest::text_page();
    else
      EXPECT_EQ(fstest::text_page(), "\n") << c.name;
  }
}

TEST(FatBootSector, UnusualValuesOnlyWarn) {
  struct Case {
    const char* name;
    FatFields fields;
    void (*mutate)(Bytes& b);
    const char* message;
  };
  // Changing byte 58 turns the text FAT16 into FAT12, while 4981 clusters still make the volume
  // FAT16. With two reserved sectors the data starts at 74, which also leaves 4981 clusters.
  const Case cases[] = {
      {"media 0xF0", {}, [](Bytes& b) { b[21] = 0xF0; }, "check_FAT: Unusual media descriptor (0xf0!=0xf8)\n"},
      {"one FAT", {}, [](Bytes& b) { b[16] = 1; }, "check_FAT: Unusual, only one FAT\n"},
      {"FAT12 no 16-bit sectors", fat12(),
       [](Bytes& b) {
         // Moves the same 2880 sectors to the 32-bit field, so the volume keeps its size and just
         // the choice of field is unusual.
         put_le16(&b[19], 0);
         put_le32(&b[32], 2880);
       },
       "check_FAT: Incorrect size of partition\n"},
      {"FAT32 version", fat32(), [](Bytes& b) { b[42] = 1; }, "check_FAT: Bad FAT32 version, should be 0.0\n"},
      {"type text", {}, [](Bytes& b) { b[58] = '2'; }, "Should be marked as FAT16\n"},
      {"reserved", {}, [](Bytes& b) { put_le16(&b[14], 2); },
       "check_FAT: Unusual number of reserved sectors 2 (FAT), should be 1.\n"},
  };
  for (const Case& c : cases) {
    Bytes b = fat_boot(c.fields);
    c.mutate(b);
    kvtest::DiskGuard disk = disk_with(b);
    text_buffer_reset();
    partition_record p = fstest::fresh_partition();
    EXPECT_EQ(test_FAT(0, b.data(), disk, &p, 0), 0) << c.name;
    EXPECT_TRUE(contains(fstest::text_page(), c.message)) << c.name;
  }
}

TEST(FatBootSector, ClaimBeyondThePartitionIsRefused) {
  const Bytes b = fat_boot({});  // 20000 sectors
  struct Case {
    u64 part_size;
    int expected;
  };
  // An exact fit passes and one sector less is refused. A partition size of 0 sets no limit, which
  // is why tests with a default fresh_partition can pass.
  for (const Case c : {Case{20000 * 512, 0}, Case{19999 * 512, 1}, Case{0, 0}}) {
    kvtest::DiskGuard disk = disk_with(b);
    text_buffer_reset();
    fstest::LogCapture log;
    partition_record p = fstest::fresh_partition(0, c.part_size);
    EXPECT_EQ(test_FAT(0, b.data(), disk, &p, 0), c.expected);
    EXPECT_EQ(contains(fstest::text_page(), "Error: size boot_sector 20000 > partition 19999\n"), c.expected == 1);
    EXPECT_EQ(contains(log.text(), "test_FAT size boot_sector 20000 > partition 19999\n"), c.expected == 1);
  }
}

TEST(FatBootSector, ShortReadIsReported) {
  kvtest::DiskGuard disk(kvtest::make_memory_disk(fat_boot({}), 512, 1000));
  text_buffer_reset();
  partition_record p = fstest::fresh_partition();
  EXPECT_EQ(check_FAT(disk, &p, 0), 1);
  EXPECT_TRUE(contains(fstest::text_page(), "check_FAT: can't read FAT boot sector\n"));
}

TEST(FatLabel, InvalidCharactersClearIt) {
  struct Case {
    const char* raw;
    const char* label;
  };
  // Padding spaces are dropped, but an inner space stays. A colon or a control character empties
  // the whole label, not just its own place. The last label fills all 11 bytes, so nothing inside
  // the field marks its end.
  for (const Case c : {Case{"NO NAME    ", "NO NAME"}, Case{"A:B        ", ""}, Case{"DATA\x01      ", ""},
                       Case{"PHOTOS 2020", "PHOTOS 2020"}}) {
    FatFields f;
    f.label = c.raw;
    const Bytes b = fat_boot(f);
    partition_record p = fstest::fresh_partition();
    p.upart_type = UP_FAT16;
    EXPECT_EQ(set_FAT_info(&p, b.data()), 0);
    EXPECT_STREQ(p.volume_label, c.label) << c.raw;
  }
  partition_record other = fstest::fresh_partition();
  other.upart_type = UP_NTFS;
  EXPECT_EQ(set_FAT_info(&other, fat_boot({}).data()), 1);
}

TEST(FatBuilder, SetsSizeTypesAndGuid) {
  struct Case {
    const char* name;
    FatFields fields;
    u64 offset;
    u32 type_i386;
  };
  FatFields big16;
  big16.cluster_size = 8;
  big16.sectors = 100000;
  big16.fat_length = 100;
  // Starting the product with a u64 keeps it from overflowing int: it is 9047808000 bytes, the
  // start of cylinder 1100 with 255 heads and 63 sectors.
  const u64 past_cylinder_1024 = u64{1100} * 255 * 63 * 512;
  // 20000 sectors fit the 16-bit count and give 0x04; 100000 do not and give 0x06. A start past
  // cylinder 1024 changes 0x06 to 0x0E and 0x0B to 0x0C, the types for LBA addressing.
  const Case cases[] = {
      {"FAT12", fat12(), 0, 0x01},
      {"FAT16 small", FatFields{}, 0, 0x04},
      {"FAT16 large", big16, 0, 0x06},
      {"FAT16 large beyond cylinder 1024", big16, past_cylinder_1024, 0x0E},
      {"FAT32", fat32(), 0, 0x0B},
      {"FAT32 beyond cylinder 1024", fat32(), past_cylinder_1024, 0x0C},
  };
  for (const Case& c : cases) {
    const Bytes b = fat_boot(c.fields);
    kvtest::DiskGuard disk(kvtest::make_memory_disk({}, 512, u64{16} << 30));
    partition_record p = fstest::fresh_partition(c.offset);
    ASSERT_EQ(recover_FAT(b.data(), &p, disk, 0, 0, 0), 0) << c.name;
    EXPECT_EQ(p.part_size, u64{c.fields.sectors} * 512) << c.name;
    EXPECT_EQ(p.type_i386, c.type_i386) << c.name;
    EXPECT_EQ(p.type_mac, c.fields.kind == UP_FAT32 ? 13u : 8u) << c.name;
    EXPECT_EQ(0, std::memcmp(p.type_guid, guid_basic_data, 16)) << c.name;
    EXPECT_EQ(p.boot_size, 512u);
    EXPECT_EQ(p.part_offset, c.offset);
  }
}

TEST(FatBuilder, VolumeBeyondTheDiskIsRefused) {
  const Bytes b = fat_boot({});  // 20000 sectors
  // The disk is exactly as long as the volume, so a start at 0 fits and one at 512 would end a
  // sector past the disk. The refused record must keep its size of 0.
  kvtest::DiskGuard disk(kvtest::make_memory_disk({}, 512, 20000 * 512));
  partition_record fits = fstest::fresh_partition(0);
  EXPECT_EQ(recover_FAT(b.data(), &fits, disk, 0, 0, 0), 0);
  partition_record late = fstest::fresh_partition(512);
  EXPECT_EQ(recover_FAT(b.data(), &late, disk, 0, 0, 0), 1);
  EXPECT_EQ(late.part_size, 0u);
}

TEST(FatBuilder, Fat32BackupBootSectorGivesTheVolumeStart) {
  struct Case {
    const char* name;
    u32 sector_size;
    u16 backup_boot;
    u64 read_at;
    int result;
    u64 start;
  };
  // The start is the read position minus backup_boot times the sector size: 1051648 - 6 * 512 =
  // 1048576, and with 4096-byte sectors the distance is 24576. Reading at 2048 would put the start
  // below 0, and a backup sector of 0 gives no distance to go back, so both are refused.
  const Case cases[] = {
      {"512-byte sectors", 512, 6, 1048576 + 3072, 0, 1048576},
      {"4096-byte sectors", 4096, 6, 1048576 + 24576, 0, 1048576},
      {"backup in sector 12", 512, 12, 1048576 + 6144, 0, 1048576},
      {"would start before the disk", 512, 6, 2048, 1, 0},
      {"no backup sector", 512, 0, 1048576, 1, 0},
  };
  for (const Case& c : cases) {
    FatFields f = fat32();
    f.sector_size = static_cast<u16>(c.sector_size);
    f.backup_boot = c.backup_boot;
    const Bytes b = fat_boot(f);
    kvtest::DiskGuard disk(kvtest::make_memory_disk({}, c.sector_size, u64{1} << 30));
    partition_record p = fstest::fresh_partition(c.read_at);
    ASSERT_EQ(recover_FAT(b.data(), &p, disk, 0, 0, 1), c.result) << c.name;
    if (c.result != 0) {
      EXPECT_EQ(p.part_offset, c.read_at) << c.name;
      continue;
    }
    EXPECT_EQ(p.part_offset, c.start) << c.name;
    EXPECT_EQ(p.boot_offset, c.read_at - c.start) << c.name;
    EXPECT_STREQ(p.info_text, c.sector_size == 512 ? "FAT32, blocksize=512" : "FAT32, blocksize=4096");
  }
  // A FAT16 boot sector has no backup: the flag does not move it.
  kvtest::DiskGuard disk(kvtest::make_memory_disk({}, 512, u64{1} << 30));
  partition_record p16 = fstest::fresh_partition(4096);
  ASSERT_EQ(recover_FAT(fat_boot({}).data(), &p16, disk, 0, 0, 1), 0);
  EXPECT_EQ(p16.part_offset, 4096u);
  EXPECT_EQ(p16.boot_offset, 0u);
}

// Two copies of a FAT of fat_length sectors after one reserved sector.
kvtest::DiskGuard disk_with_fats(u32 fat_length, u32 differing_sector) {
  Bytes bytes((1 + 2 * u64{fat_length}) * 512);
  for (std::size_t i = 512; i < bytes.size(); ++i) bytes[i] = static_cast<u8>(i % 512);
  // All bits set means no difference. Otherwise one byte of the second copy is flipped: for a
  // length of 40 and sector 3 it is byte 7 of disk sector 1 + 40 + 3 = 44.
  if (differing_sector != ~u32{0}) bytes[(1 + fat_length + differing_sector) * 512 + 7] ^= 0xFF;
  return kvtest::DiskGuard(kvtest::make_memory_disk(std::move(bytes), 512));
}

TEST(FatCopies, ComparesAtMostTheFirstThousandSectors) {
  struct Case {
    u32 fat_length;
    u32 differing_sector;
    int result;
    const char* message;
  };
  // The messages name blocks of 16 sectors: sector 999 falls in the block from 992, which stops at
  // the limit of 1000 instead of 1008. A difference at 1500 lies past the limit, so a result of 0
  // does not mean that long FATs are equal throughout.
  const Case cases[] = {
      {2000, ~u32{0}, 0, nullptr},
      {2000, 1500, 0, nullptr},
      {2000, 999, 1, "FAT differs, FAT sectors=992-1000/2000\n"},
      {40, 3, 1, "FAT differs, FAT sectors=0-16/40\n"},
  };
  for (const Case& c : cases) {
    kvtest::DiskGuard disk = disk_with_fats(c.fat_length, c.differing_sector);
    partition_record p = fstest::fresh_partition();
    fstest::LogCapture log;
    EXPECT_EQ(comp_FAT(disk, &p, c.fat_length, 1), c.result) << c.differing_sector;
    if (c.message) { EXPECT_TRUE(contains(log.text(), c.message)) << log.text(); }
  }
  // The second FAT would start at sector 1 + 20 = 21, past the end of this 20-sector disk; a
  // failed read gives the same result as a difference.
  kvtest::DiskGuard short_disk(kvtest::make_memory_disk(Bytes(20 * 512), 512));
  partition_record p = fstest::fresh_partition();
  fstest::LogCapture log;
  EXPECT_EQ(comp_FAT(short_disk, &p, 20, 1), 1);
  EXPECT_TRUE(contains(log.text(), "comp_FAT: can't read FAT2\n"));
}

TEST(FatEntries, ReadAndWriteEachKind) {
  // FAT at sector 4 of a partition at 1 MiB.
  const u64 start = 1 << 20;
  const u64 fat_start = 4;
  struct Case {
    int kind;
    u32 cluster;
    u32 value;
  };
  // Cluster 341 starts at byte 341 + 170 = 511 and crosses a sector boundary, while 342 starts at
  // 513 and does not. One is odd and one even, the two ways a FAT12 entry is packed. The FAT16 and
  // FAT32 entries lie at bytes 600 and 800, beyond the first sector of the FAT.
  const Case cases[] = {{UP_FAT12, 341, 0xABC}, {UP_FAT12, 342, 0x123}, {UP_FAT16, 300, 0xBEEF},
                        {UP_FAT32, 200, 0x0ABCDEF1}};
  for (const Case& c : cases) {
    Bytes bytes(start + 16 * 512);
    for (std::size_t i = start; i < bytes.size(); ++i) bytes[i] = 0x77;
    kvtest::DiskGuard disk(kvtest::make_memory_disk(std::move(bytes), 512));
    partition_record p = fstest::fresh_partition(start);
    const Bytes before = kvtest::memory_disk_state(disk).bytes;
    ASSERT_EQ(set_next_cluster(disk, &p, c.kind, fat_start, c.cluster, c.value), 0);
    EXPECT_EQ(get_next_cluster(disk, &p, c.kind, fat_start, c.cluster), c.value);
    // Only the entry's own bits changed.
    const Bytes& after = kvtest::memory_disk_state(disk).bytes;
    const std::size_t first_byte = start + fat_start * 512 +
                                   (c.kind == UP_FAT12 ? c.cluster + c.cluster / 2 : c.cluster * (c.kind == UP_FAT16 ? 2 : 4));
    std::size_t changed = 0;
    for (std::size_t i = 0; i < after.size(); ++i)
      if (after[i] != before[i]) {
        EXPECT_GE(i, first_byte);
        EXPECT_LT(i, first_byte + (c.kind == UP_FAT32 ? 4 : 2));
        ++changed;
      }
    EXPECT_GT(changed, 0u);
    if (c.kind == UP_FAT12) {
      // Clusters 340 and 341 share a byte, four bits each, and so do 342 and 343. The neighbour
      // must still read as the filler.
      EXPECT_EQ(get_next_cluster(disk, &p, c.kind, fat_start, c.cluster ^ 1), 0x777u) << "neighbour kept";
    }
  }
}

TEST(FatEntries, Fat12EntryAcrossASectorBoundaryReadsTwoSectors) {
  Bytes bytes(4 * 512);
  // Cluster 341 (odd) starts at byte 511: its 12 bits are the high nibble of 511 and byte 512.
  bytes[511] = 0xB0;
  bytes[512] = 0x5A;
  kvtest::DiskGuard disk(kvtest::make_memory_disk(std::move(bytes), 512));
  partition_record p = fstest::fresh_partition();
  // The high nibble 0xB gives the low four bits and 0x5A the upper eight, which makes 0x5AB.
  EXPECT_EQ(get_next_cluster(disk, &p, UP_FAT12, 0, 341), 0x5ABu);
  const auto& reads = kvtest::memory_disk_state(disk).reads;
  ASSERT_FALSE(reads.empty());
  // One read from offset 0 has to cover both sectors, as 512 bytes would end between the two bytes
  // of the entry.
  EXPECT_EQ(reads.back().first, 0u);
  EXPECT_EQ(reads.back().second, 1024u);
}

TEST(FatEntries, UnknownKindAndReadErrors) {
  kvtest::DiskGuard disk(kvtest::make_memory_disk(Bytes(512), 512));
  partition_record p = fstest::fresh_partition();
  fstest::LogCapture log;
  // get_next_cluster returns 0 on failure, which is also the value of a free entry, so the log is
  // what tells them apart here. set_next_cluster reports failure with 1.
  EXPECT_EQ(get_next_cluster(disk, &p, UP_NTFS, 0, 5), 0u);
  EXPECT_EQ(set_next_cluster(disk, &p, UP_NTFS, 0, 5, 1), 1);
  EXPECT_EQ(get_next_cluster(disk, &p, UP_FAT16, 10, 5), 0u);
  const std::string text = log.text();
  EXPECT_TRUE(contains(text, "fat.c get_next_cluster unknown fat type\n"));
  EXPECT_TRUE(contains(text, "fat.c set_next_cluster unknown fat type\n"));
  EXPECT_TRUE(contains(text, "get_next_cluster read error\n"));
}

TEST(Fat32Chains, PreviousClusterAndFreeSpace) {
  // 300 entries over three sectors: entry i points to i + 1, except a few free ones.
  Bytes bytes(3 * 512);
  for (u32 i = 2; i < 300; ++i) put_le32(&bytes[4 * i], i + 1);
  for (u32 i : {150u, 151u, 290u}) put_le32(&bytes[4 * i], 0);
  put_le32(&bytes[4 * 200], 0xF0000000 | 201);  // the upper four bits are not part of the entry
  kvtest::DiskGuard disk(kvtest::make_memory_disk(std::move(bytes), 512));
  partition_record p = fstest::fresh_partition();
  // The result is the cluster whose entry holds the target. Entry 200 matches 201 once its upper
  // bits are masked off, a free cluster such as 150 can still have a predecessor, and 0 means that
  // no entry points there.
  EXPECT_EQ(fat32_get_prev_cluster(&p, disk, 0, 201, 298), 200u);
  EXPECT_EQ(fat32_get_prev_cluster(&p, disk, 0, 150, 298), 149u);
  EXPECT_EQ(fat32_get_prev_cluster(&p, disk, 0, 2, 298), 0u);
  u32 next_free = 0;
  u32 free_count = 0;
  // 298 clusters are entries 2 to 299, so the zero entries behind them are not counted.
  EXPECT_EQ(fat32_free_info(disk, &p, 0, 298, &next_free, &free_count), 0);
  EXPECT_EQ(next_free, 150u);
  EXPECT_EQ(free_count, 3u);
  EXPECT_EQ(fat32_free_info(disk, &p, 0, 140, &next_free, &free_count), 0);
  EXPECT_EQ(next_free, 0u);
  EXPECT_EQ(free_count, 0u);
  // 400 clusters need entries up to 401, but three sectors hold 384. The failed read must set both
  // results to 0xFFFFFFFF and not leave a partial count.
  EXPECT_EQ(fat32_free_info(disk, &p, 0, 400, &next_free, &free_count), 1);
  EXPECT_EQ(next_free, 0xFFFFFFFFu);
  EXPECT_EQ(free_count, 0xFFFFFFFFu);
}

TEST(FatPredicates, ByContentOrByPcType) {
  struct Case {
    const partition_scheme* scheme;
    u32 type_i386;
    int upart;
    int is_fat;
    int type_is_fat;
    int is12, is16, is32;
  };
  // A PC type counts only under scheme_i386, so 0x0C under scheme_gpt is not FAT. The content kind
  // counts under the other schemes too, but partition_type_is_fat ignores it, hence 1 and 0 in the
  // last two cases.
  const Case cases[] = {
      {&scheme_i386, 0x01, 0, 1, 1, 1, 0, 0},   {&scheme_i386, 0x11, 0, 1, 1, 1, 0, 0},
      {&scheme_i386, 0x1E, 0, 1, 1, 0, 1, 0},   {&scheme_i386, 0x1C, 0, 1, 1, 0, 0, 1},
      {&scheme_i386, 0x07, 0, 0, 0, 0, 0, 0},   {&scheme_gpt, 0x0C, 0, 0, 0, 0, 0, 0},
      {&scheme_gpt, 0, UP_FAT32, 1, 0, 0, 0, 1}, {&scheme_none, 0, UP_FAT12, 1, 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    partition_record p = fstest::fresh_partition();
    p.scheme = c.scheme;
    p.type_i386 = c.type_i386;
    p.upart_type = c.upart;
    EXPECT_EQ(partition_is_fat(&p), c.is_fat) << c.type_i386;
    EXPECT_EQ(partition_type_is_fat(&p), c.type_is_fat) << c.type_i386;
    EXPECT_EQ(partition_is_fat12(&p), c.is12) << c.type_i386;
    EXPECT_EQ(partition_is_fat16(&p), c.is16) << c.type_i386;
    EXPECT_EQ(partition_is_fat32(&p), c.is32) << c.type_i386;
  }
}

TEST(FatDumps, ListTheFieldsAndFsInfo) {
  Bytes a(1024);
  const Bytes boot = fat_boot(fat32());
  std::copy(boot.begin(), boot.end(), a.begin());
  // The FSInfo data is in sector 1, with the free count at offset 488 and the next free cluster at
  // 492. All bits set in the count is printed as uninitialised.
  put_le32(&a[512 + 488], 0xFFFFFFFF);
  put_le32(&a[512 + 492], 77);
  Bytes b = a;
  put_le32(&b[512 + 488], 1234);
  fstest::LogCapture log;
  dump_fat_boot_sector(a.data(), 512, UP_FAT32);
  // The free counts differ and the result is still 0, so it does not say that the sectors match; a
  // kind that is not FAT gives 1.
  EXPECT_EQ(compare_fat_boot_sectors(a.data(), b.data(), UP_FAT32, 512), 0);
  EXPECT_EQ(compare_fat_boot_sectors(a.data(), b.data(), UP_NTFS, 512), 1);
  const std::string text = log.text();
  for (const char* line : {"sector_size  512\n", "media        F8\n", "fat32_length 544\n", "flags        0000\n",
                           "version      0.0\n", "free_count   uninitialised\n", "next_free    77\n", "\nFAT32\n",
                           "sector_size  512 512\n", "version      0.0  0.0\n", "free_count   uninitialised 1234\n",
                           "next_free    77 77\n"})
    EXPECT_TRUE(contains(text, line)) << line << text;
}

TEST(Os2BootManager, CheckTestAndBuilder) {
  Bytes b(512);
  std::memcpy(&b[54], "FAT     ", 8);
  b[510] = 0x55;
  b[511] = 0xAA;
  kvtest::DiskGuard disk(kvtest::make_memory_disk(b, 512, 1 << 20));
  partition_record p = fstest::fresh_partition();
  ASSERT_EQ(check_OS2MB(0, disk, &p), 0);
  EXPECT_EQ(p.upart_type, UP_OS2MB);
  partition_record built = fstest::fresh_partition();
  ASSERT_EQ(test_OS2MB(disk, b.data(), &built, 0, 0), 0);
  EXPECT_EQ(build_os2mb_partition(disk, &built), 0);
  // One cylinder of 255 heads and 63 sectors, 8225280 bytes; the 1 MiB disk does not limit it.
  EXPECT_EQ(built.part_size, 512u * 63 * 255);
  EXPECT_EQ(built.type_i386, 0x0Au);

  Bytes other = b;
  // Offset 60 is one of the spaces after FAT, so the padding of the type text is compared as well.
  other[60] = 'X';
  partition_record refused = fstest::fresh_partition();
  EXPECT_EQ(test_OS2MB(disk, other.data(), &refused, 0, 0), 1);
  EXPECT_EQ(refused.upart_type, UP_UNK);

  kvtest::DiskGuard tiny(kvtest::make_memory_disk(Bytes(100), 512));
  text_buffer_reset();
  EXPECT_EQ(check_OS2MB(0, tiny, &refused), 1);
  EXPECT_TRUE(contains(fstest::text_page(), "check_OS2MB: Read error\n"));
}

}  // namespace
