// UFS in both byte orders, BSD disklabels, SysV4 and the ZFS boot block, on byte-built
// superblocks and labels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ondisk/byte_order.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/fs/fs_test_support.h"
#include "engine/fs/type_guids.h"
#include "engine/fs/unix_formats.h"
#include "testing/support/memory_disk.h"

namespace {

using Bytes = std::vector<u8>;

using kvtest::contains;

using kvtest::disk_with;

// Builds a UFS superblock in a zeroed 2048-byte block, with each number in the chosen byte order.
// The size is 5000 fragments in both kinds, but UFS1 keeps it as 32 bits at 36 and UFS2 as 64 bits
// at 1080. The magic at 1372 tells the kinds apart, and the order of its bytes tells the byte
// order.
Bytes ufs(bool ufs2, bool big, u32 fragment = 2048, const char* mounted = "/usr") {
  Bytes b(2048);
  auto put32 = [&](std::size_t o, u32 v) { big ? put_be32(&b[o], v) : put_le32(&b[o], v); };
  auto put64 = [&](std::size_t o, u64 v) { big ? put_be64(&b[o], v) : put_le64(&b[o], v); };
  put32(8, 16);
  put32(52, fragment);
  std::memcpy(&b[212], mounted, std::strlen(mounted));
  if (ufs2) {
    put64(1000, 65536);
    put64(1080, 5000);
    put32(1372, 0x19540119);
  } else {
    put32(36, 5000);
    put32(1372, 0x00011954);
  }
  return b;
}

// Takes each kind through both routes: probe_ufs reads the disk and fills in the texts, while the
// check followed by recover_ufs works from the buffer and sets the size. 5000 fragments of 2048
// bytes make 10240000 bytes whichever field held the count.
TEST(Ufs, KindFromMagicAndByteOrder) {
  struct Case {
    const char* name;
    bool ufs2;
    bool big;
    int type;
    const char* info;
  };
  const Case cases[] = {{"UFS1 big", false, true, UP_UFS, "UFS1 blocksize=2048"},
                        {"UFS1 little", false, false, UP_UFS_LE, "UFS1 blocksize=2048"},
                        {"UFS2 big", true, true, UP_UFS2, "UFS2 blocksize=2048"},
                        {"UFS2 little", true, false, UP_UFS2_LE, "UFS2 blocksize=2048"}};
  for (const Case& c : cases) {
    const Bytes b = ufs(c.ufs2, c.big);
    kvtest::DiskGuard disk = disk_with(b, 8192);
    partition_record p = fstest::fresh_partition();
    ASSERT_EQ(probe_ufs(disk, &p, 0), 0) << c.name;
    EXPECT_EQ(p.upart_type, c.type) << c.name;
    EXPECT_STREQ(p.info_text, c.info);
    EXPECT_STREQ(p.volume_label, "/usr");
    EXPECT_EQ(p.blocksize, 2048u);
    partition_record built = fstest::fresh_partition();
    ASSERT_EQ(verify_ufs_superblock(disk, b.data(), &built, 0), 0);
    ASSERT_EQ(recover_ufs(b.data(), &built, 0, 0), 0);
    EXPECT_EQ(built.part_size, 5000u * 2048) << c.name;
  }
}

// Each refused block differs in one field from a layout that is accepted elsewhere in these tests.
// The check works from the buffer, so a null disk is enough here.
TEST(Ufs, RefusesBadFragmentsAndEmptySizes) {
  struct Case {
    const char* name;
    Bytes b;
  };
  Bytes no_size = ufs(false, false);
  put_le32(&no_size[36], 0);
  const Case cases[] = {{"fragment 8192", ufs(false, false, 8192)},
                        {"fragment 256", ufs(true, true, 256)},
                        {"UFS1 of size 0", no_size}};
  for (const Case& c : cases) {
    partition_record p = fstest::fresh_partition();
    EXPECT_EQ(verify_ufs_superblock(nullptr, c.b.data(), &p, 0), 1) << c.name;
  }
  // A UFS2 superblock only at 64 KiB is left to the partition search.
  kvtest::DiskGuard disk = disk_with(ufs(true, false), 65536);
  partition_record p = fstest::fresh_partition();
  EXPECT_EQ(probe_ufs(disk, &p, 0), 1);
}

// The mount point selects the type GUID and the Sun type number separately: "/" and "/data" both
// give number 2 but different GUIDs. An unlisted or empty mount point falls back to the home GUID
// with number 2.
TEST(Ufs, LastMountPointChoosesTheSolarisType) {
  struct Case {
    const char* mounted;
    const u8* guid;
    u32 type_sun;
  };
  const Case cases[] = {{"/", guid_solaris_root, 2},           {"/var", guid_solaris_var, 7},
                        {"/usr", guid_solaris_usr, 4},         {"/export/home", guid_solaris_home, 8},
                        {"/data", guid_solaris_home, 2},       {"", guid_solaris_home, 2}};
  for (const Case& c : cases) {
    const Bytes b = ufs(false, false, 2048, c.mounted);
    partition_record p = fstest::fresh_partition();
    ASSERT_EQ(verify_ufs_superblock(nullptr, b.data(), &p, 0), 0);
    ASSERT_EQ(recover_ufs(b.data(), &p, 0, 0), 0);
    EXPECT_EQ(0, std::memcmp(p.type_guid, c.guid, 16)) << c.mounted;
    EXPECT_EQ(p.type_sun, c.type_sun) << c.mounted;
    EXPECT_EQ(p.type_i386, 0u);
  }
}

// One disklabel entry, with size and offset in 512-byte sectors. Type 7 is the 4.2BSD fast file
// system; type 0 is used below for the raw entry and for an empty one.
struct Slice {
  u32 size;
  u32 offset;
  u8 type;
};

// A disklabel whose checksum makes the XOR of its words 0.
Bytes bsd_label(const std::vector<Slice>& slices, u16 count) {
  Bytes b(512);
  put_le32(&b[0], 0x82564557);
  std::memcpy(&b[24], "freebsd-disk", 12);
  put_le32(&b[44], 63);
  put_le32(&b[48], 255);
  put_le32(&b[52], 100);
  put_le32(&b[132], 0x82564557);
  put_le16(&b[138], count);
  // Entries are 16 bytes each from byte 148, so the second has its size at 164, its offset at 168
  // and its type at 176.
  for (std::size_t i = 0; i < slices.size(); ++i) {
    put_le32(&b[148 + 16 * i], slices[i].size);
    put_le32(&b[148 + 16 * i + 4], slices[i].offset);
    b[148 + 16 * i + 12] = slices[i].type;
  }
  // The checksum is computed last, while its own field at 136 is still zero; storing the XOR there
  // brings the total to 0. It covers count entries, not just the given slices: a count of 9 covers
  // 292 bytes, and entries left zero do not change the result.
  u16 x = 0;
  for (unsigned i = 0; i < 148u + 16u * count; i += 2) x ^= le16(&b[i]);
  put_le16(&b[136], x);
  return b;
}

TEST(BsdLabel, BuilderSizesTheSliceAndTakesTheKindFromTheCount) {
  struct Case {
    const char* name;
    std::vector<Slice> slices;
    u16 count;
    int type;
    u32 type_i386;
    u64 known_size;  // the slice's size when the caller knows it
    u64 size;
  };
  // The label's slice starts at sector 63; entries count absolute sectors.
  const Case cases[] = {
      {"FreeBSD, up to the end of the last entry", {{1000, 1063, 7}, {500, 63, 1}, {0, 0, 0}}, 3, UP_FREEBSD, 0xA5,
       0, 2000 * 512u},
      {"nine slices is OpenBSD", std::vector<Slice>(9, {100, 163, 7}), 9, UP_OPENBSD, 0xA6, 0, 200 * 512u},
      {"the raw entry covers the slice", {{400, 64, 7}, {1000, 63, 0}}, 2, UP_FREEBSD, 0xA5, 0, 1000 * 512u},
      {"a known slice keeps its size", {{400, 64, 7}}, 1, UP_FREEBSD, 0xA5, 3000 * 512u, 3000 * 512u},
      {"entry ending before the slice", {{1, 2, 7}}, 1, UP_FREEBSD, 0xA5, 0, 0},
  };
  // The size runs from the slice's start at sector 63 to the furthest entry end. In the first case
  // the ends are 2063 and 563, so 2063 - 63 = 2000 sectors. In the raw case 1063 beats 464 and
  // gives 1000. An entry ending at sector 3 lies before the slice and gives 0, not a wrapped
  // difference. A size known beforehand is kept.
  for (const Case& c : cases) {
    const Bytes b = bsd_label(c.slices, c.count);
    // The label sits in the slice's second sector, at byte 63 * 512 + 512 = 32768 of the disk.
    kvtest::DiskGuard disk = disk_with(b, 63 * 512 + 512);
    partition_record p = fstest::fresh_partition(63 * 512, c.known_size);
    ASSERT_EQ(build_bsd_partition(b.data(), disk, &p, 0, 0), 0) << c.name;
    EXPECT_EQ(p.upart_type, c.type) << c.name;
    EXPECT_EQ(p.type_i386, c.type_i386) << c.name;
    EXPECT_EQ(p.part_size, c.size) << c.name;
    EXPECT_STREQ(p.volume_label, "freebsd-disk");
  }
}

// The same label with nine entries is refused under a limit of 8 and accepted under 16, so the
// caller's limit decides.
TEST(BsdLabel, CheckNeedsGoodChecksumAndCount) {
  const Bytes good = bsd_label({{1000, 63, 7}}, 9);
  kvtest::DiskGuard disk = disk_with(good, 512);
  partition_record p = fstest::fresh_partition();
  EXPECT_EQ(probe_bsd_label(disk, &p, 0, 8), 1);
  ASSERT_EQ(probe_bsd_label(disk, &p, 0, 16), 0);
  EXPECT_EQ(p.upart_type, UP_OPENBSD);
  EXPECT_STREQ(p.volume_label, "freebsd-disk");

  Bytes bad = bsd_label({{1000, 63, 7}}, 1);
  // Flipping the lowest checksum bit leaves an XOR of 1 over the label, the 0001 that the log line
  // must name.
  bad[136] ^= 0x01;
  fstest::LogCapture log;
  partition_record refused = fstest::fresh_partition();
  EXPECT_EQ(verify_bsd_label(disk, bad.data(), &refused, 1, 0, 8), 1);
  const std::string text = log.text();
  EXPECT_TRUE(contains(text, "Bad CRC! CRC must be xor'd by 0001\n"));
  // The slices are still logged before the label is refused.
  EXPECT_TRUE(contains(text, "BSD a: 4.2BSD fast filesystem, offset        63, size      1000 0/1/1 -> "));
}

// Builds a 512-byte SysV4 superblock: block count at 4, volume name at 438, magic at 504 and block
// size code at 508, with the numbers in the chosen byte order.
Bytes sysv4(bool big, u32 block_code, u32 blocks) {
  Bytes b(512);
  auto put32 = [&](std::size_t o, u32 v) { big ? put_be32(&b[o], v) : put_le32(&b[o], v); };
  put32(4, blocks);
  std::memcpy(&b[438], "volnam", 6);
  put32(504, 0xFD187E20);
  put32(508, block_code);
  return b;
}

// Code 1 means 512-byte blocks and code 2 means 1024, so 1000 blocks give 512000 and 1024000
// bytes. The probe accepts every case, even those with an unusable code; only recover_sysv4
// refuses them, and part_size is then 0.
TEST(SysV4, BlockSizeCodeAndByteOrder) {
  struct Case {
    const char* name;
    bool big;
    u32 code;
    int result;
    u64 size;
  };
  const Case cases[] = {
      {"big-endian, code 2", true, 2, 0, 1024000},
      {"little-endian, code 1", false, 1, 0, 512000},
      {"code 0", false, 0, 1, 0},
      {"code 40", true, 40, 1, 0},
      {"code 0xFFFFFFFF", false, 0xFFFFFFFF, 1, 0},
  };
  for (const Case& c : cases) {
    const Bytes b = sysv4(c.big, c.code, 1000);
    kvtest::DiskGuard disk = disk_with(b, 512);
    partition_record checked = fstest::fresh_partition();
    ASSERT_EQ(probe_sysv4(disk, &checked, 0), 0) << c.name;
    EXPECT_STREQ(checked.info_text, "SysV4");
    EXPECT_STREQ(checked.volume_label, "volnam");
    // A second record, untouched by the probe, shows that recover_sysv4 gets the size from the
    // block alone.
    partition_record p = fstest::fresh_partition();
    EXPECT_EQ(recover_sysv4(0, disk, b.data(), &p, 0), c.result) << c.name;
    EXPECT_EQ(p.part_size, c.size) << c.name;
    if (c.result == 0) { EXPECT_EQ(p.type_i386, 0x63u); }
  }
}

// The header holds the magic at 0, the version at 8 and the size in bytes at 16, all
// little-endian.
TEST(Zfs, BootHeaderGivesVersionAndSize) {
  Bytes b(512);
  put_le64(&b[0], 0x000002F5B007B10CULL);
  put_le64(&b[8], 28);
  put_le64(&b[16], 1 << 30);
  kvtest::DiskGuard disk = disk_with(b, 8192);
  partition_record p = fstest::fresh_partition();
  ASSERT_EQ(probe_zfs(disk, &p), 0);
  EXPECT_EQ(p.upart_type, UP_ZFS);
  EXPECT_STREQ(p.info_text, "ZFS 28 (Data size unknown)");
  partition_record built = fstest::fresh_partition();
  ASSERT_EQ(verify_zfs_boot_header(disk, b.data(), &built, 0), 0);
  ASSERT_EQ(build_zfs_partition(b.data(), &built, 0), 0);
  EXPECT_EQ(built.part_size, u64{1} << 30);
  EXPECT_EQ(0, std::memcmp(built.type_guid, guid_solaris_usr, 16));
  // With a dump requested, the check must also cope with a null disk and a null partition.
  EXPECT_EQ(verify_zfs_boot_header(nullptr, b.data(), nullptr, 1), 0);
  b[0] ^= 1;
  EXPECT_EQ(verify_zfs_boot_header(nullptr, b.data(), nullptr, 0), 1);
}

}  // namespace
