// The boot-sector tools on byte-built volumes: the MFT record qualifier and ntfs_find_mft on
// wild records, rebuild refusals, backups that would lie before a small partition, the HFS+
// check, unknown command words and unreadable MFT copies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ondisk/byte_order.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/fs/boot_tools/boot_sector_tools.h"
#include "engine/fs/boot_tools/ntfs_rebuild.h"
#include "engine/fs/fs_test_support.h"
#include "testing/support/memory_disk.h"

namespace {

using kvtest::DiskGuard;

// An MFT record of size bytes named name whose unnamed data starts at cluster lcn; the size
// field may be set apart from the bytes built.
std::vector<u8> mft_record(u32 size, const char* name, u32 lcn, u32 size_field) {
  // The bytes start as zeros, so a field not set below reads as 0. Offset 20 holds where the first
  // attribute starts, 22 the flags (1 marks a record in use) and 28 the record's size, from which
  // ntfs_find_mft places the next record.
  std::vector<u8> r(size);
  std::memcpy(r.data(), "FILE", 4);
  put_le16(&r[20], 56);
  put_le16(&r[22], 1);
  put_le32(&r[28], size_field);
  u8* a = &r[56];
  const u32 characters = static_cast<u32>(std::strlen(name));
  const u32 value = 66 + 2 * characters;
  // A file name value is 66 fixed bytes plus two per character, after a 24-byte attribute header,
  // rounded up to a multiple of 8. "$MFT" gives a value of 74 bytes and a length of 104, so the
  // data attribute starts at 56 + 104 = 160.
  const u32 length = (24 + value + 7) / 8 * 8;
  put_le32(a, 0x30);
  put_le16(a + 4, static_cast<u16>(length));
  put_le16(a + 16, static_cast<u16>(value));
  put_le16(a + 20, 24);
  a[24 + 64] = static_cast<u8>(characters);
  // Names are stored as 16-bit characters. The high bytes stay zero, so name has to be plain
  // ASCII.
  for (u32 i = 0; i < characters; ++i) a[24 + 66 + 2 * i] = static_cast<u8>(name[i]);
  a += length;
  put_le32(a, 0x80);
  put_le16(a + 4, 72);
  // Nonzero here makes the data non-resident: its clusters are given by a run list at offset 64.
  // The byte 0x41 announces one byte of run length and four of cluster number, and the zero left
  // at offset 70 ends the list.
  a[8] = 1;
  put_le16(a + 32, 64);
  a[64] = 0x41;
  a[65] = 1;
  put_le32(a + 66, lcn);
  // This marker ends the attribute walk right after the 72 bytes of the data attribute.
  put_le32(a + 72, 0xFFFFFFFF);
  return r;
}

// The MFT's first two records ($MFT, $MFTMirr) placed at sector of a 512-byte-sector image.
void place_mft(std::vector<u8>* image, u64 sector, u32 record_size, u32 mft, u32 mirror, u32 size_field = 0) {
  // Zero stands for the true size, so a record whose size field is really 0 has to be patched
  // after this call.
  const u32 field = size_field != 0 ? size_field : record_size;
  const std::vector<u8> first = mft_record(record_size, "$MFT", mft, field);
  const std::vector<u8> second = mft_record(record_size, "$MFTMirr", mirror, field);
  // The second record lies record_size bytes after the first even when the size field says
  // otherwise. The image must have room for both, since memcpy checks nothing.
  std::memcpy(image->data() + sector * 512, first.data(), first.size());
  std::memcpy(image->data() + sector * 512 + record_size, second.data(), second.size());
}

// Starts from a record that qualifies and spoils one property per row, so that a wrong answer
// points at the check concerned.
TEST(MftQualifier, OnlyTheMftsOwnRecordQualifies) {
  struct qualifier_case {
    const char* name;
    u16 first_attribute;
    u16 flags;
    bool in_use_only;
    std::size_t size;
    bool qualifies;
  };
  // The wild offsets are chosen to get past the other checks: 0xFFF8 is a multiple of 8 and large
  // enough, so the bound on the attribute walk has to stop it, and 40 is aligned but below the
  // minimum of 42. Flags 3 add the folder bit, which matters when in_use_only asks for exactly 1.
  // The size 47 is one byte short of the 48 needed.
  const qualifier_case cases[] = {
      {"the $MFT record", 56, 1, true, 1024, true},
      {"a folder, flags not asked", 56, 3, false, 1024, true},
      {"a folder", 56, 3, true, 1024, false},
      {"attributes past the record", 0xFFF8, 1, true, 1024, false},
      {"attributes inside the header", 40, 1, true, 1024, false},
      {"unaligned attributes", 57, 1, true, 1024, false},
      {"cut short", 56, 1, true, 47, false},
  };
  for (const qualifier_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> r = mft_record(1024, "$MFT", 16, 1024);
    put_le16(&r[20], c.first_attribute);
    put_le16(&r[22], c.flags);
    EXPECT_EQ(is_mft_first_record(r.data(), c.size, c.in_use_only), c.qualifies);
  }
  // "$MFTMirr" begins with "$MFT", so the name must be compared whole and not as a prefix.
  EXPECT_FALSE(is_mft_first_record(mft_record(1024, "$MFTMirr", 16, 1024).data(), 1024, false));
}

// Checks how the cluster size follows from where the record lies: its sector divided by the
// cluster it names must be a power of two up to 128.
TEST(NtfsFindMft, ClusterSizeFromTheRecordsPosition) {
  struct find_case {
    const char* name;
    u64 sector;
    u32 record_size;
    u32 size_field;
    u32 mft;
    u32 mirror;
    int result;
    u32 sectors_per_cluster;
  };
  // The larger cluster is tried first: sector 128 with clusters 16 and 8 gives 128 / 16 = 8,
  // although 128 / 8 = 16 would be valid too. Sector 96 is a multiple of neither 50 nor 30, so no
  // size comes out. The rows with a bad record size end before any cluster is looked at.
  const find_case cases[] = {
      {"MFT at its own cluster", 64, 1024, 0, 64, 2, MFT_FOUND, 1},
      {"mirror copy, 8 sectors a cluster", 128, 1024, 0, 16, 8, MFT_FOUND, 8},
      {"4 KiB records", 64, 4096, 0, 64, 2, MFT_FOUND, 1},
      {"no cluster fits", 96, 1024, 0, 50, 30, MFT_NO_CLUSTER_SIZE, 0},
      {"record size 0", 64, 1024, 1u << 31, 64, 2, MFT_NOT_A_START, 0},
      {"record size 100", 64, 1024, 100, 64, 2, MFT_NOT_A_START, 0},
      {"record size 3000", 64, 1024, 3000, 64, 2, MFT_NOT_A_START, 0},
      {"record size 128 KiB", 64, 1024, 131072, 64, 2, MFT_NOT_A_START, 0},
  };
  for (const find_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Leaves eight spare sectors after the two records, so both can be read whole.
    std::vector<u8> image((c.sector + 2 * c.record_size / 512 + 8) * 512);
    place_mft(&image, c.sector, c.record_size, c.mft, c.mirror, c.size_field);
    // The value 1u << 31 marks the row that wants a size field of 0, which place_mft would replace
    // by the true size.
    if (c.size_field == 1u << 31) put_le32(&image[c.sector * 512 + 28], 0);
    DiskGuard disk(kvtest::make_memory_disk(image));
    const partition_record partition = fstest::fresh_partition(0, image.size());
    u64 mirror = 0;
    u64 mft = 0;
    u32 record = 0;
    u32 per_cluster = 0;
    EXPECT_EQ(ntfs_find_mft(&mirror, &record, disk, &partition, c.sector, 1, &per_cluster, &mft), c.result);
    // The count is zeroed on entry to ntfs_find_mft, so failing rows must show 0 and not a
    // leftover.
    EXPECT_EQ(per_cluster, c.sectors_per_cluster);
    if (c.result == MFT_FOUND) {
      EXPECT_EQ(record, c.record_size);
      EXPECT_EQ(mft, c.mft);
      EXPECT_EQ(mirror, c.mirror);
    }
  }
  // The second record must be a record: a wiped one names no cluster (not cluster 2).
  std::vector<u8> image(64 * 1024);
  place_mft(&image, 16, 1024, 16, 8);
  // Sector 16 with cluster 16 would otherwise give a valid count of 1, so the missing signature
  // alone has to cause the refusal.
  std::memset(&image[16 * 512 + 1024], 0, 1024);
  DiskGuard disk(kvtest::make_memory_disk(image));
  const partition_record partition = fstest::fresh_partition(0, image.size());
  u64 mirror = 0, mft = 0;
  u32 record = 0, per_cluster = 0;
  EXPECT_EQ(ntfs_find_mft(&mirror, &record, disk, &partition, 16, 0, &per_cluster, &mft), MFT_NOT_A_START);
}

// Runs the whole search on a 4096-sector partition with a command that would write, and checks
// that nothing is written when the layout found cannot belong to it.
TEST(NtfsBootRebuild, RefusesWhatCannotBeThePartitionsOwn) {
  struct refusal_case {
    const char* name;
    std::vector<u64> sectors;  // where copies of the first records lie
    u32 mft;
    u32 mirror;
    const char* expected;
    const char* absent;
  };
  // In the first row sector 3000 over mirror cluster 3000 gives one sector per cluster, which puts
  // the MFT at byte 512,000,000, far past 2 MiB. In the others neither 100 nor 50 divides the
  // sectors, so the copies become candidates. Both pairs lie 50 sectors and 50 clusters apart, one
  // sector per cluster: the partition would start at 130 - 50 = 80 in the second row, but at 30 -
  // 50, before the disk, in the third.
  const refusal_case cases[] = {
      {"MFT past the partition", {3000}, 1000000, 3000, "Failed to rebuild NTFS boot sector.", "Write new boot!"},
      {"start inside the disk", {130, 180}, 100, 50, "Potential partition:", "Write new boot!"},
      {"start before the disk", {30, 80}, 100, 50, "Failed to rebuild NTFS boot sector.", "Potential partition:"},
  };
  const u64 partition_bytes = 2 * 1024 * 1024;
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> image(partition_bytes);
    for (u64 s : c.sectors) place_mft(&image, s, 1024, c.mft, c.mirror);
    // Reads past the bytes held give zeros: an MFT out there would seem readable.
    DiskGuard disk(kvtest::make_memory_disk(image, 512, 1ull << 30));
    partition_record partition = fstest::fresh_partition(0, partition_bytes);
    fstest::LogCapture log;
    // With both words given, a boot sector that got built would be written, so an empty write list
    // proves the refusal.
    const char* command = "noconfirm,write";
    rebuild_NTFS_BS(&partition, disk, 0, 0, &command);
    EXPECT_NE(log.text().find(c.expected), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find(c.absent), std::string::npos) << log.text();
    EXPECT_TRUE(kvtest::memory_disk_state(disk).writes.empty());
  }
}

// A valid NTFS boot sector for a volume of sectors 512-byte sectors, 4 KiB clusters.
std::vector<u8> ntfs_boot(u64 sectors) {
  std::vector<u8> b(512);
  b[0] = 0xEB;
  std::memcpy(&b[3], "NTFS    ", 8);
  put_le16(&b[11], 512);
  b[13] = 8;
  b[21] = 0xF8;
  put_le16(&b[24], 63);
  put_le16(&b[26], 255);
  // The count leaves out the last sector, which holds the backup boot sector.
  put_le64(&b[40], sectors - 1);
  put_le64(&b[48], 4);
  put_le64(&b[56], 2);
  // As a signed byte 0xF6 is -10, meaning records of 2^10 = 1024 bytes. The positive 1 at offset
  // 68 means index blocks of one cluster, 4096 bytes.
  b[64] = 0xF6;
  b[68] = 1;
  b[510] = 0x55;
  b[511] = 0xAA;
  return b;
}

TEST(BootTools, BackupsThatWouldLieBeforeASmallPartitionAreUnreadable) {
  // Valid copies just before the partition, where its backups would lie if it were larger,
  // must not be taken for them.
  std::vector<u8> image(16 * 1024);
  // The partition is 256 bytes at 4096. An HFS+ backup header lies 1024 bytes before the end, 4096
  // + 256 - 1024 = 3328, and an NTFS backup 512 bytes before it, at 3840.
  put_be16(&image[3328], 0x482B);
  put_be16(&image[3328 + 2], 4);
  put_be32(&image[3328 + 40], 4096);
  put_be32(&image[3328 + 44], 16);
  const std::vector<u8> boot = ntfs_boot(1);
  // Copies 256 bytes because 3840 + 256 = 4096: more would run into the partition itself.
  std::memcpy(&image[3840], boot.data(), 256);
  DiskGuard disk(kvtest::make_memory_disk(image));
  partition_record partition = fstest::fresh_partition(4096, 256);
  fstest::LogCapture log;
  HFS_HFSP_boot_sector(nullptr, disk, &partition, 0);
  ntfs_boot_sector(nullptr, disk, &partition, 0, 0);
  EXPECT_NE(log.text().find("Bad: can't read HFS/HFS+ backup volume header."), std::string::npos) << log.text();
  EXPECT_NE(log.text().find("ntfs_boot_sector: Can't read backup boot sector."), std::string::npos);
  // The log alone could be right by luck, so the recorded reads must show that nothing before the
  // partition was touched.
  for (const auto& [offset, count] : kvtest::memory_disk_state(disk).reads) EXPECT_GE(offset, 4096u);
}

TEST(BootTools, HfsPlusHeadersByteBuilt) {
  struct hfs_case {
    const char* name;
    u16 signature;
    u16 version;
    bool wipe_primary;
    const char* report;
    const char* options;
  };
  // Signature and version must agree: 0x482B goes with 4 and 0x4858 with 5. The option B is
  // expected just where the primary is bad and the backup good; when both are bad there is nothing
  // to copy from.
  const hfs_case cases[] = {
      {"HFS+", 0x482B, 4, false, "HFS+ OK\n\nBackup volume header\nHFS+ OK", "D"},
      {"HFSX", 0x4858, 5, false, "HFS+ OK\n\nBackup volume header\nHFS+ OK", "D"},
      {"HFS+ primary wiped", 0x482B, 4, true, "Bad\n\nBackup volume header\nHFS+ OK", "DB"},
      {"HFS+ signature with HFSX version", 0x482B, 5, false, "Bad\n\nBackup volume header\nBad", "D"},
  };
  for (const hfs_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> image(64 * 1024);
    // The two headers lie 1024 bytes from the start and 1024 bytes from the end. Their 16 blocks
    // of 4096 bytes make up the 64 KiB of the image exactly.
    for (std::size_t at : {std::size_t{1024}, image.size() - 1024}) {
      put_be16(&image[at], c.signature);
      put_be16(&image[at + 2], c.version);
      put_be32(&image[at + 40], 4096);
      put_be32(&image[at + 44], 16);
      put_be32(&image[at + 48], 4);
    }
    if (c.wipe_primary) std::memset(&image[1024], 0, 512);
    DiskGuard disk(kvtest::make_memory_disk(image));
    partition_record partition = fstest::fresh_partition(0, image.size());
    fstest::LogCapture log;
    const char* command = "dump,originalhfsp";
    HFS_HFSP_boot_sector(&command, disk, &partition, 0);
    EXPECT_NE(log.text().find(c.report), std::string::npos) << log.text();
    EXPECT_STREQ(boot_tool_options(), c.options);
    // The word dump is used up, while originalhfsp is not on offer and stays for the caller.
    EXPECT_STREQ(command, "originalhfsp");
  }
}

TEST(BootTools, WordsNotOfferedOrUnknownEndTheTool) {
  const u64 sectors = 4096;
  std::vector<u8> image(sectors * 512);
  const std::vector<u8> boot = ntfs_boot(sectors);
  // Both boot sectors are valid and equal, so the tool has no cause to offer copying one over the
  // other.
  std::memcpy(image.data(), boot.data(), 512);
  std::memcpy(&image[(sectors - 1) * 512], boot.data(), 512);
  struct word_case {
    const char* command;
    const char* left;
  };
  // The tool stops at the first word it does not take and leaves it with all that follows, so
  // rebuildbs must not run from behind it. The third row shows that dump is taken and the empty
  // word between two commas is skipped.
  const word_case cases[] = {{"originalntfs,rebuildbs", "originalntfs,rebuildbs"},
                             {"bogus,rebuildbs", "bogus,rebuildbs"},
                             {"dump,,backupntfs", "backupntfs"},
                             {"", ""}};
  for (const word_case& c : cases) {
    SCOPED_TRACE(c.command);
    DiskGuard disk(kvtest::make_memory_disk(image));
    partition_record partition = fstest::fresh_partition(0, image.size());
    fstest::LogCapture log;
    const char* command = c.command;
    EXPECT_EQ(ntfs_boot_sector(&command, disk, &partition, 0, 0), 0);
    EXPECT_STREQ(boot_tool_options(), "DRML");
    EXPECT_STREQ(command, c.left);
    EXPECT_EQ(log.text().find("rebuild_NTFS_BS"), std::string::npos);
    EXPECT_TRUE(kvtest::memory_disk_state(disk).writes.empty());
  }
}

TEST(BootTools, PartitionsUnderAClusterAreReportedNotWritten) {
  struct small_case {
    const char* name;
    u64 size;
    int tool;  // 0 NTFS, 1 FAT32, 2 MFT check, 3 rebuild alone
    const char* report;
  };
  // A rebuild needs two sectors, so 512 and 100 bytes are refused at once. With 1024 bytes the
  // search does run, over sector 1 alone, and finds nothing.
  const small_case cases[] = {
      {"NTFS, one sector", 512, 0, "Failed to rebuild NTFS boot sector."},
      {"NTFS, no sector", 100, 0, "Failed to rebuild NTFS boot sector."},
      {"FAT32, two sectors", 1024, 1, "fat32_boot_sector"},
      {"MFT check, one sector", 512, 2, "Boot sector not valid, can't repair MFT."},
      {"rebuild, two sectors", 1024, 3, "Failed to rebuild NTFS boot sector."},
  };
  std::vector<u8> image(64 * 1024);
  const std::vector<u8> boot = ntfs_boot(128);
  // The image holds a valid boot sector for 128 sectors, so the partition's size and not its
  // content decides the outcome.
  std::memcpy(image.data(), boot.data(), 512);
  for (const small_case& c : cases) {
    SCOPED_TRACE(c.name);
    DiskGuard disk(kvtest::make_memory_disk(image));
    partition_record partition = fstest::fresh_partition(0, c.size);
    fstest::LogCapture log;
    const char* command = "rebuildbs,noconfirm,write";
    if (c.tool == 0) ntfs_boot_sector(&command, disk, &partition, 0, 0);
    if (c.tool == 1) fat32_boot_sector(&command, disk, &partition, 0, 0, 0);
    if (c.tool == 2) { EXPECT_EQ(repair_MFT(disk, &partition, 0, 0, &command), -1); }
    if (c.tool == 3) rebuild_NTFS_BS(&partition, disk, 0, 0, &command);
    EXPECT_NE(log.text().find(c.report), std::string::npos) << log.text();
    EXPECT_TRUE(kvtest::memory_disk_state(disk).writes.empty());
  }
}

TEST(RepairMft, UnreadableOrInvalidCopiesAreReported) {
  const u64 sectors = 4096;
  struct mft_case {
    const char* name;
    u8 record_field;
    bool boot;
    u64 unreadable_from;
    const char* report;
  };
  // The records are 1 KiB and the clusters 4 KiB, so each compared area is 4096 bytes: the MFT at
  // cluster 4, byte 16384, and the mirror at cluster 2, byte 8192. The last two rows make one of
  // these areas unreadable.
  const mft_case cases[] = {
      {"no boot sector", 0xF6, false, 0, "Boot sector not valid, can't repair MFT."},
      {"no record size", 0, true, 0, "Invalid NTFS MFT size."},
      {"MFT unreadable", 0xF6, true, 4 * 4096, "Can't read NTFS MFT."},
      {"mirror unreadable", 0xF6, true, 2 * 4096, "Can't read NTFS MFT mirror."},
  };
  for (const mft_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> image(sectors * 512);
    std::vector<u8> boot = ntfs_boot(sectors);
    boot[64] = c.record_field;
    if (c.boot) std::memcpy(image.data(), boot.data(), 512);
    DiskGuard disk(kvtest::make_memory_disk(image));
    // Zero means that every byte can be read. Both areas hold zeros, so without the unreadable
    // range they would match and the result would be 0.
    if (c.unreadable_from != 0)
      kvtest::memory_disk_state(disk).unreadable.push_back({c.unreadable_from, c.unreadable_from + 4096});
    partition_record partition = fstest::fresh_partition(0, image.size());
    fstest::LogCapture log;
    EXPECT_EQ(repair_MFT(disk, &partition, 0, 0, nullptr), -1);
    EXPECT_NE(log.text().find(c.report), std::string::npos) << log.text();
    EXPECT_TRUE(kvtest::memory_disk_state(disk).writes.empty());
  }
}

}  // namespace
