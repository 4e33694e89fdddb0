// HFS, HFS+/HFSX, BeFS, ISO 9660, exFAT, NetWare, HPFS and FATX on byte-built structures:
// reject rules, backup copies and the bounds on their sizes and shifts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ondisk/byte_order.h"
#include "engine/disk/tables/partition_description.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/fs/fs_test_support.h"
#include "engine/fs/other_formats.h"
#include "engine/fs/type_guids.h"
#include "testing/support/memory_disk.h"

namespace {

using Bytes = std::vector<u8>;

// Checks the recognisers against structures built byte by byte in zeroed vectors, so each case
// controls exactly the fields that decide it. Builders take the varying fields as arguments; the
// tests pass the bytes straight to a verify or build function, or lay them on a memory disk for a
// probe or check to read. Results are read back from a partition_record, made anew for nearly
// every call because a success writes into it. Refusals are checked as well as successes, often
// with the record's offset or size, to show that a refused candidate was not moved or sized.
constexpr u64 GiB = u64{1} << 30;

using kvtest::contains;

using kvtest::disk_with;

// All 40 bytes after the length byte are filled with letters, whatever name_length says, so a
// label that ends early or is cut can only have been limited by the length rule and not by a zero
// byte.
Bytes hfs_mdb(u16 blocks, u32 block_size, u16 first_block = 16, u16 free_blocks = 10, u8 name_length = 6) {
  Bytes b(512);
  put_be16(&b[0], 0x4244);
  put_be16(&b[18], blocks);
  put_be32(&b[20], block_size);
  put_be16(&b[28], first_block);
  put_be16(&b[34], free_blocks);
  b[36] = name_length;
  for (int i = 0; i < 40; ++i) b[37 + i] = static_cast<u8>('a' + i % 26);
  return b;
}

TEST(Hfs, SizeRulesAndLabel) {
  struct Case {
    const char* name;
    Bytes b;
    int result;
  };
  // Each rejected case breaks one rule and keeps the rest plausible. 65535 blocks of 64 MiB come
  // to almost 4 TiB; 1536 is a multiple of 512 but no power of two; 256 is a power of two but
  // below a sector. The case without blocks also sets the free count to 0, so it cannot fail for
  // having more free blocks than blocks.
  const Case cases[] = {
      {"65535 blocks of 32 KiB", hfs_mdb(65535, 32768), 0},
      {"beyond 2 TiB + 1 GiB", hfs_mdb(65535, 1u << 26), 1},
      {"block size 1536", hfs_mdb(100, 1536), 1},
      {"block size 256", hfs_mdb(100, 256), 1},
      {"no blocks", hfs_mdb(0, 4096, 16, 0), 1},
      {"more free than blocks", hfs_mdb(100, 4096, 16, 101), 1},
  };
  for (const Case& c : cases) {
    partition_record p = fstest::fresh_partition();
    // The null disk works only because verbose and dump are both 0: the verdict has to come from
    // the buffer alone.
    EXPECT_EQ(verify_hfs_mdb(nullptr, c.b.data(), &p, 0, 0), c.result) << c.name;
  }
  partition_record p = fstest::fresh_partition();
  // A length byte of 40 exceeds the 27 characters an HFS volume name can hold, so the label stops
  // after "z" and one more "a". The second call reuses the record and must end the shorter name
  // itself, or old letters would follow "abc".
  describe_hfs_volume(hfs_mdb(100, 4096, 16, 10, 40).data(), &p);
  EXPECT_EQ(std::string(p.volume_label), "abcdefghijklmnopqrstuvwxyza");
  describe_hfs_volume(hfs_mdb(100, 4096, 16, 10, 3).data(), &p);
  EXPECT_STREQ(p.volume_label, "abc");
  EXPECT_STREQ(p.info_text, "HFS blocksize=4096");
}

TEST(Hfs, BackupBlockMovesThePartitionBack) {
  // 1000 blocks of 4 KiB after 16 sectors: the volume is 4096000 + 8192 + 1024 bytes.
  const Bytes b = hfs_mdb(1000, 4096);
  // The candidate offset is where the backup block lies, 1024 bytes before the volume's end. With
  // body = 4096000 + 8192 = 4104192 and a start of 1048576, the backup is at 5152768, and building
  // must subtract body to get back to the start.
  const u64 body = 1000 * 4096 + 16 * 512;
  const u64 start = 1 << 20;
  kvtest::DiskGuard disk(kvtest::make_memory_disk({}, 512, GiB));
  partition_record p = fstest::fresh_partition(start + body);
  ASSERT_EQ(build_hfs_partition(&p, disk, b.data(), 0, 1), 0);
  EXPECT_EQ(p.part_offset, start);
  EXPECT_EQ(p.boot_offset, body);
  EXPECT_EQ(p.part_size, body + 1024);
  EXPECT_EQ(p.type_i386, 0xAFu);
  EXPECT_EQ(0, std::memcmp(p.type_guid, guid_apple_hfsplus, 16));
  // This candidate lies 2048 bytes short of the distance to go back, so the unsigned subtraction
  // would wrap below 0. The build must refuse and leave the offset as given.
  partition_record early = fstest::fresh_partition(body - 2048);
  EXPECT_EQ(build_hfs_partition(&early, disk, b.data(), 0, 1), 1);
  EXPECT_EQ(early.part_offset, body - 2048);
}

Bytes hfsplus_header(u16 signature, u16 version, u32 block_size, u32 total, u32 free_blocks = 0) {
  Bytes b(512);
  put_be16(&b[0], signature);
  put_be16(&b[2], version);
  put_be32(&b[40], block_size);
  put_be32(&b[44], total);
  put_be32(&b[48], free_blocks);
  return b;
}

TEST(HfsPlus, SignatureMustMatchItsVersion) {
  struct Case {
    const char* name;
    Bytes b;
    int result;
    int type;
    const char* info;
  };
  // Signature and version are checked as a pair: 0x482B goes with 4 and 0x4858 with 5. The third
  // case has a valid signature and a version valid only for the other one. Rejected cases must
  // also leave the type at UP_UNK, and their null info skips the text comparison.
  const Case cases[] = {
      {"HFS+", hfsplus_header(0x482B, 4, 4096, 1000), 0, UP_HFSP, "HFS+ blocksize=4096"},
      {"HFSX", hfsplus_header(0x4858, 5, 4096, 1000), 0, UP_HFSX, "HFSX blocksize=4096"},
      {"HFS+ signature, version 5", hfsplus_header(0x482B, 5, 4096, 1000), 1, UP_UNK, nullptr},
      {"block size 1000", hfsplus_header(0x482B, 4, 1000, 1000), 1, UP_UNK, nullptr},
      {"more free than total", hfsplus_header(0x482B, 4, 4096, 1000, 1001), 1, UP_UNK, nullptr},
  };
  for (const Case& c : cases) {
    // The header goes to byte 1024, where the probe looks for it relative to the partition's
    // start.
    kvtest::DiskGuard disk = disk_with(c.b, 1024);
    partition_record p = fstest::fresh_partition();
    EXPECT_EQ(probe_hfsplus(disk, &p, 0), c.result) << c.name;
    EXPECT_EQ(p.upart_type, c.type) << c.name;
    if (c.info) { EXPECT_STREQ(p.info_text, c.info); }
  }
}

// Unlike HFS, the block count here covers the whole volume: 524288 x 4096 is exactly 2 GiB with
// nothing to add, so the way back from the backup is the size less 1024.
TEST(HfsPlus, BackupHeaderMovesThePartitionBackOrIsRefused) {
  // A 2 GiB volume from offset 0; its backup header lies 1 KiB before the end.
  const Bytes b = hfsplus_header(0x482B, 4, 4096, 524288);
  kvtest::DiskGuard disk(kvtest::make_memory_disk({}, 512, 4 * GiB));
  partition_record p = fstest::fresh_partition(2 * GiB - 1024);
  ASSERT_EQ(build_hfsplus_partition(&p, disk, b.data(), 0, 1), 0);
  EXPECT_EQ(p.part_offset, 0u);
  EXPECT_EQ(p.boot_offset, 2 * GiB - 1024);
  EXPECT_EQ(p.part_size, 2 * GiB);

  // With 4 KiB sectors the old rule let such a copy through and moved the start below 0.
  kvtest::DiskGuard large_sectors(kvtest::make_memory_disk({}, 4096, 4 * GiB));
  partition_record early = fstest::fresh_partition(2 * GiB - 4096);
  EXPECT_EQ(build_hfsplus_partition(&early, large_sectors, b.data(), 0, 1), 1);
  EXPECT_EQ(early.part_offset, 2 * GiB - 4096);
  // A volume smaller than its own header area cannot have a backup 1 KiB before its end.
  const Bytes tiny = hfsplus_header(0x482B, 4, 512, 1);
  // One block of 512 bytes is less than the 1024 to subtract, so the distance itself would wrap
  // before the offset is even considered.
  partition_record small = fstest::fresh_partition(4096);
  EXPECT_EQ(build_hfsplus_partition(&small, disk, tiny.data(), 0, 1), 1);
  EXPECT_EQ(small.part_offset, 4096u);
}

// Fills in the three magic numbers at 32, 68 and 112 in little-endian order. The block size is
// given as a shift at 44, the block count as 64 bits at 48.
Bytes befs(u32 block_shift, u64 blocks) {
  Bytes b(512);
  std::memcpy(&b[0], "BeOS volume", 11);
  put_le32(&b[32], 0x42465331);
  put_le32(&b[44], block_shift);
  put_le64(&b[48], blocks);
  put_le32(&b[68], 0xDD121031);
  put_le32(&b[112], 0x15B6830E);
  return b;
}

// Recognition and sizing are judged apart. A superblock with a bad shift is still recognised, with
// its label and a blocksize of 0, but the build refuses it and the size stays 0. Shifts 32 and 200
// would be undefined on a 32-bit value, so the bound must be applied before shifting.
TEST(BeFs, BlockShiftIsBounded) {
  struct Case {
    u32 shift;
    int built;
    u32 blocksize;
    u64 size;
  };
  for (const Case c : {Case{11, 0, 2048, 1000u * 2048}, Case{13, 0, 8192, 1000u * 8192}, Case{32, 1, 0, 0},
                       Case{200, 1, 0, 0}, Case{0, 1, 0, 0}}) {
    const Bytes b = befs(c.shift, 1000);
    kvtest::DiskGuard disk = disk_with(b, 512);
    partition_record checked = fstest::fresh_partition();
    ASSERT_EQ(probe_befs(&checked, disk), 0) << c.shift;
    EXPECT_EQ(checked.blocksize, c.blocksize) << c.shift;
    EXPECT_STREQ(checked.volume_label, "BeOS volume");
    partition_record p = fstest::fresh_partition();
    ASSERT_EQ(verify_befs_superblock(&p, disk, b.data(), 0), 0);
    EXPECT_EQ(build_befs_partition(b.data(), &p), c.built) << c.shift;
    EXPECT_EQ(p.part_size, c.size) << c.shift;
  }
  Bytes big_endian = befs(11, 1000);
  // Only the first magic is rewritten, in the other byte order, which a little-endian reader sees
  // as 0x31534642.
  put_be32(&big_endian[32], 0x42465331);
  partition_record p = fstest::fresh_partition();
  EXPECT_EQ(verify_befs_superblock(&p, nullptr, big_endian.data(), 0), 1);
}

// ISO 9660 stores these numbers twice, little-endian then big-endian, and the separate arguments
// let a case make the copies disagree. The label is padded with spaces to 32 bytes, which the
// expected "MY_CD" shows must be trimmed.
Bytes iso_descriptor(u32 blocks_le, u32 blocks_be, u16 block_le = 2048, u16 block_be = 2048) {
  Bytes b(2048);
  b[0] = 1;
  std::memcpy(&b[1], "CD001", 5);
  std::memset(&b[40], ' ', 32);
  std::memcpy(&b[40], "MY_CD", 5);
  put_le32(&b[80], blocks_le);
  put_be32(&b[84], blocks_be);
  put_le16(&b[128], block_le);
  put_be16(&b[130], block_be);
  return b;
}

TEST(Iso9660, SizeOnlyWhenBothCopiesAgree) {
  struct Case {
    const char* name;
    Bytes b;
    const char* info;
    u64 size;
  };
  // Copies that disagree do not reject the descriptor; they only withhold the size and give the
  // shorter info text. When they agree, 0x9000 blocks of 2048 make 75497472 bytes.
  const Case cases[] = {
      {"agreeing", iso_descriptor(0x9000, 0x9000), "ISO9660 blocksize=2048", 0x9000u * 2048},
      {"sizes differ", iso_descriptor(0x9000, 0x9001), "ISO", 0},
      {"block sizes differ", iso_descriptor(0x9000, 0x9000, 2048, 512), "ISO", 0},
  };
  for (const Case& c : cases) {
    partition_record p = fstest::fresh_partition();
    ASSERT_EQ(recognise_iso9660(c.b.data(), &p), 0) << c.name;
    EXPECT_EQ(p.upart_type, UP_ISO);
    EXPECT_STREQ(p.info_text, c.info) << c.name;
    EXPECT_STREQ(p.volume_label, "MY_CD");
    EXPECT_EQ(p.part_size, c.size) << c.name;
  }
  Bytes supplementary = iso_descriptor(1, 1);
  // Type 2 keeps the same "CD001" mark and agreeing sizes, so the type byte alone must cause the
  // rejection.
  supplementary[0] = 2;
  partition_record p = fstest::fresh_partition();
  EXPECT_EQ(recognise_iso9660(supplementary.data(), &p), 1);
  EXPECT_EQ(verify_iso9660_descriptor(supplementary.data(), &p), 1);
}

// partition_offset and volume_sectors count sectors of the volume's own size. The default shifts
// give 512-byte sectors and clusters of 8 sectors, 4 KiB; the cluster heap is set at sector 2048.
Bytes exfat_boot(u64 partition_offset, u64 volume_sectors, u8 sector_shift = 9, u8 cluster_shift = 3) {
  Bytes b(512);
  b[0] = 0xEB;
  b[1] = 0x76;
  b[2] = 0x90;
  std::memcpy(&b[3], "EXFAT   ", 8);
  put_le64(&b[64], partition_offset);
  put_le64(&b[72], volume_sectors);
  put_le32(&b[88], 2048);
  b[108] = sector_shift;
  b[109] = cluster_shift;
  b[510] = 0x55;
  b[511] = 0xAA;
  return b;
}

TEST(ExFat, BackupBootSectorMovesThePartitionBack) {
  const Bytes b = exfat_boot(2048, 16384);
  kvtest::DiskGuard disk(kvtest::make_memory_disk({}, 512, 64 << 20));
  // The boot sector records its partition's start as sector 2048, byte 1048576, while this
  // candidate is 6144 bytes further on, 12 sectors of 512. That distance marks it as the backup
  // copy, and the start must go back by it. The second candidate sits on the recorded start and
  // must stay there.
  partition_record backup = fstest::fresh_partition(2048 * 512 + 6144);
  ASSERT_EQ(build_exfat_partition(disk, b.data(), &backup), 0);
  EXPECT_EQ(backup.part_offset, 2048u * 512);
  EXPECT_EQ(backup.boot_offset, 6144u);
  EXPECT_EQ(backup.boot_size, 6144u);
  EXPECT_EQ(backup.part_size, 16384u * 512);
  EXPECT_STREQ(backup.info_text, "exFAT found using backup sector!");
  partition_record main = fstest::fresh_partition(2048 * 512);
  ASSERT_EQ(build_exfat_partition(disk, b.data(), &main), 0);
  EXPECT_EQ(main.part_offset, 2048u * 512);
  EXPECT_STREQ(main.info_text, "exFAT");
  EXPECT_EQ(main.type_i386, 0x07u);
}

TEST(ExFat, ShiftsAndSizesAreBoundedBeforeUse) {
  struct Case {
    const char* name;
    u8 sector_shift;
    u8 cluster_shift;
    u64 volume_sectors;
    int built;
    u32 cluster_bytes;
    u64 size;  // in the volume's sectors, not the disk's (512 bytes here)
  };
  // The disk holds 64 MiB. Shifts 12 + 13 = 25 are the largest sum allowed, and 12 + 14 is one too
  // many. 16385 sectors of 4 KiB pass the end by a single sector, and (2^56 - 1) x 512 does not
  // fit in 64 bits. The last three keep a cluster size of 4096 since that depends on the shifts
  // alone.
  const Case cases[] = {
      {"512-byte sectors, 4 KiB clusters", 9, 3, 1000, 0, 4096, 1000 * 512},
      {"4 KiB sectors, 32 MiB clusters", 12, 13, 1000, 0, 1u << 25, 1000 * 4096},
      {"clusters above 32 MiB", 12, 14, 1000, 1, 0, 0},
      {"sector shift 8", 8, 3, 1000, 1, 0, 0},
      {"sector shift 13", 13, 0, 1000, 1, 0, 0},
      {"shift 255", 255, 255, 1000, 1, 0, 0},
      {"volume past the disk", 9, 3, 1u << 20, 1, 4096, 0},
      {"4 KiB sectors past the disk", 12, 0, 1u << 14 | 1, 1, 4096, 0},
      {"volume size wrapping 64 bits", 9, 3, ~u64{0} / 256, 1, 4096, 0},
  };
  kvtest::DiskGuard disk(kvtest::make_memory_disk({}, 512, 64 << 20));
  for (const Case& c : cases) {
    const Bytes b = exfat_boot(0, c.volume_sectors, c.sector_shift, c.cluster_shift);
    partition_record p = fstest::fresh_partition();
    EXPECT_EQ(build_exfat_partition(disk, b.data(), &p), c.built) << c.name;
    EXPECT_EQ(exfat_cluster_bytes(b.data()), c.cluster_bytes) << c.name;
    EXPECT_EQ(p.part_size, c.size) << c.name;
  }
}

TEST(ExFat, LoadClusterReadsOneWholeCluster) {
  // Heap at sector 2048, clusters of 8 sectors: cluster 5 is at sector 2048 + 24.
  const Bytes b = exfat_boot(0, 16384);
  Bytes image(4 << 20);
  // Clusters are numbered from 2, so cluster 5 starts (5 - 2) x 8 = 24 sectors into the heap, at
  // byte 1060864. The bytes around the pattern are zero, so a read from a wrong cluster would
  // show.
  for (int i = 0; i < 4096; ++i) image[(2048 + 24) * 512 + i] = static_cast<u8>(i);
  kvtest::DiskGuard disk(kvtest::make_memory_disk(std::move(image), 512));
  partition_record p = fstest::fresh_partition();
  EXPECT_EQ(exfat_cluster_offset(b.data(), 5), (2048u + 24) * 512);
  Bytes cluster(exfat_cluster_bytes(b.data()));
  ASSERT_EQ(exfat_load_cluster(disk, &p, b.data(), cluster.data(), 5), 4096);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(cluster[i], static_cast<u8>(i));
  // Cluster 1 would give a negative index into the heap, and shifts of 30 a size far beyond the
  // buffer; both must return -1 before reading.
  EXPECT_EQ(exfat_load_cluster(disk, &p, b.data(), cluster.data(), 1), -1);
  const Bytes bad = exfat_boot(0, 16384, 30, 30);
  EXPECT_EQ(exfat_load_cluster(disk, &p, bad.data(), cluster.data(), 5), -1);
}

TEST(NetWare, HeaderGivesTheSize) {
  Bytes b(512);
  std::memcpy(&b[1], "Nw_PaRtItIoN", 12);
  put_le32(&b[20], 4000);
  kvtest::DiskGuard disk = disk_with(b, 0);
  partition_record p = fstest::fresh_partition();
  ASSERT_EQ(probe_netware(disk, &p), 0);
  EXPECT_EQ(p.upart_type, UP_NETWARE);
  partition_record built = fstest::fresh_partition();
  ASSERT_EQ(build_netware_partition(&built, b.data(), disk), 0);
  EXPECT_EQ(built.part_size, 4000u * 512);
  EXPECT_EQ(built.type_i386, 0x65u);
  // Changes one letter inside the name, which starts at byte 1, to show that the whole mixed-case
  // text has to match.
  b[5] = 'p';
  EXPECT_EQ(verify_netware_header(b.data(), &built), 1);
}

TEST(Hpfs, CheckTakesTheBootSectorSize) {
  struct Case {
    u16 sectors16;
    u32 sectors32;
    u64 size;
  };
  // The 16-bit count is used when it is not 0, otherwise the 32-bit one, which 300000 needs
  // because it exceeds 65535. With both 0 the sector is still recognised and the size becomes 0.
  // Starting from 12345 shows that the old size is replaced even then.
  for (const Case c : {Case{2000, 0, 2000u * 512}, Case{0, 300000, 300000u * 512}, Case{0, 0, 0}}) {
    Bytes b(512);
    std::memcpy(&b[3], "IBM 20.0", 8);
    put_le16(&b[11], 512);
    put_le16(&b[19], c.sectors16);
    put_le32(&b[32], c.sectors32);
    b[510] = 0x55;
    b[511] = 0xAA;
    kvtest::DiskGuard disk = disk_with(b, 0);
    partition_record p = fstest::fresh_partition(0, 12345);
    ASSERT_EQ(check_HPFS(&p, disk, 0), 0);
    EXPECT_EQ(p.upart_type, UP_HPFS);
    EXPECT_EQ(p.part_size, c.size);
  }
  // A disk of 100 bytes cannot supply a whole boot sector, so the read fails. The text buffer is
  // cleared and the log capture started before the call, so the messages found must come from it.
  kvtest::DiskGuard tiny(kvtest::make_memory_disk(Bytes(100), 512));
  partition_record p = fstest::fresh_partition();
  text_buffer_reset();
  fstest::LogCapture log;
  EXPECT_EQ(check_HPFS(&p, tiny, 0), 1);
  EXPECT_TRUE(contains(fstest::text_page(), "check_HPFS: Read error\n"));
  EXPECT_TRUE(contains(log.text(), "check_HPFS: Read error\n"));
  EXPECT_EQ(build_hpfs_partition(&p), 0);
  EXPECT_EQ(p.type_i386, 0x07u);
}

TEST(Fatx, HeaderAndSize) {
  Bytes b(4096);
  std::memcpy(&b[0], "FATX", 4);
  put_le32(&b[8], 32);
  kvtest::DiskGuard disk = disk_with(b, 0);
  partition_record p = fstest::fresh_partition();
  ASSERT_EQ(probe_fatx(&p, disk), 0);
  EXPECT_EQ(p.upart_type, UP_FATX);
  EXPECT_STREQ(p.info_text, "FATX");
  partition_record built = fstest::fresh_partition();
  ASSERT_EQ(build_fatx_partition(&built, b.data()), 0);
  EXPECT_EQ(built.part_size, 32u * 512);
  EXPECT_EQ(built.type_xbox, 1u);
  b[3] = 'Y';
  // The build checks the signature itself: it refuses "FATY" without a probe having run first.
  EXPECT_EQ(build_fatx_partition(&built, b.data()), 1);
}

}  // namespace
