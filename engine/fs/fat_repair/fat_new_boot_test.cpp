/*
 * Runs create_fat_boot_sector against an in-memory disk and checks the write calls, the resulting
 * first three sectors and the log text. Each test passes layout values and a command text to
 * run(), which sets up the disk, partition and log capture and returns all three results. The
 * cases cover both template forms, the FAT32 backup, the command words, the label choice and very
 * large totals.
 */
#include "engine/fs/fat_repair/fat_new_boot.h"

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

// Initialised by position, so the field order matters: {UP_FAT16, 1, 512, 0, 4, 128} means 1
// reserved sector, 512 root entries, no root cluster, 4 sectors per cluster and 128 sectors per
// FAT.
struct rebuilt_values {
  int kind;
  u32 reserved, dir_entries, root_cluster, cluster_size, fat_length;
};

struct run_result {
  // Byte offset and length of each write, in the order they were made.
  std::vector<std::pair<u64, u32>> writes;
  std::vector<u8> sectors;  // the partition's first three sectors after the run
  std::string log;
};

// Runs the rebuild's last step on `bytes` (the rest of the partition reads as zeros).
run_result run(std::vector<u8> bytes, u64 partition_bytes, const rebuilt_values& v, const char* text) {
  // Sixteen sectors are enough for the FAT32 backup in sectors 6 to 8 and for the three sectors
  // copied out below.
  bytes.resize(bytes.size() < 16 * 512 ? 16 * 512 : bytes.size());
  kvtest::DiskGuard disk(kvtest::make_memory_disk(bytes, 512, partition_bytes));
  partition_record partition = fstest::fresh_partition(0, partition_bytes);
  fstest::LogCapture log;
  const char* cursor = text;
  create_fat_boot_sector(disk, &partition, v.reserved, 0, v.dir_entries, v.root_cluster, v.cluster_size,
                         v.fat_length, v.kind, 2, text == nullptr ? nullptr : &cursor);
  const auto& state = kvtest::memory_disk_state(disk);
  return {state.writes, std::vector<u8>(state.bytes.begin(), state.bytes.begin() + 3 * 512), log.text()};
}

std::string text_at(const std::vector<u8>& b, std::size_t at, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(b.data() + at), n);
}

// Both sets match their partition size: 128 x 256 entries x 4 sectors are the 131072 sectors of 64
// MiB, and 4800 x 128 entries x 1 sector are the 614400 of 300 MiB.
const rebuilt_values FAT16_64M{UP_FAT16, 1, 512, 0, 4, 128};
const rebuilt_values FAT32_300M{UP_FAT32, 32, 0, 2, 1, 4800};

TEST(NewFatBootSector, FromTheTemplate) {
  const run_result r = run({}, 64 * MIB, FAT16_64M, "noconfirm,write");
  ASSERT_EQ(r.writes.size(), 1u);
  EXPECT_EQ(r.writes[0], (std::pair<u64, u32>{0, 512}));
  const std::vector<u8>& b = r.sectors;
  EXPECT_EQ(b[0], 0xEB);
  EXPECT_EQ(b[1], 0x3C);
  EXPECT_EQ(text_at(b, 3, 8), "MSWIN4.1");
  EXPECT_EQ(le16(&b[14]), 1);
  EXPECT_EQ(le16(&b[17]), 512);
  EXPECT_EQ(le16(&b[22]), 128);
  EXPECT_EQ(b[13], 4);
  // 1 + 4 x 65534 + 32 + 256 is past the partition: the partition's 131072 sectors, in total_sect.
  EXPECT_EQ(le16(&b[19]), 0);
  EXPECT_EQ(le32(&b[32]), 131072u);
  EXPECT_EQ(b[36], 0x80);
  EXPECT_EQ(text_at(b, 43, 11), "NO NAME    ");
  EXPECT_EQ(text_at(b, 54, 8), "FAT16   ");
  EXPECT_NE(r.log.find("Write new boot!"), std::string::npos);
}

TEST(NewFatBootSector, Fat32FromTheTemplateBootsAndGoesToSectorsZeroAndSix) {
  const run_result r = run({}, 300 * MIB, FAT32_300M, "noconfirm,write");
  ASSERT_EQ(r.writes.size(), 2u);
  EXPECT_EQ(r.writes[0], (std::pair<u64, u32>{0, 1536}));
  EXPECT_EQ(r.writes[1], (std::pair<u64, u32>{6 * 512, 1536}));
  const std::vector<u8>& b = r.sectors;
  EXPECT_EQ(b[0], 0xEB);
  EXPECT_EQ(b[1], 0x58);  // to the code at 90, past the FAT32 fields
  EXPECT_EQ(b[90], 0x0E);
  EXPECT_EQ(le16(&b[93]), 0x7C77);
  EXPECT_EQ(text_at(b, 119, 28), "This is not a bootable disk.");
  EXPECT_EQ(le32(&b[36]), 4800u);
  EXPECT_EQ(le32(&b[44]), 2u);
  EXPECT_EQ(le16(&b[48]), 1);
  EXPECT_EQ(le16(&b[50]), 6);
  EXPECT_EQ(text_at(b, 71, 11), "NO NAME    ");
  EXPECT_EQ(text_at(b, 82, 8), "FAT32   ");
  EXPECT_EQ(text_at(b, 512, 4), "RRaA");
  EXPECT_EQ(text_at(b, 512 + 484, 4), "rrAa");
  EXPECT_EQ(le16(&b[1024 + 510]), 0xAA55);
}

// With 9 reserved sectors the backup in 6 to 8 just fits. With 8 or 3 only the main copy is
// written and the backup field is 0; with 2 the write is refused altogether.
TEST(NewFatBootSector, Fat32ReservedAreaDecidesTheBackup) {
  struct reserved_case {
    u32 reserved;
    std::size_t writes;
  };
  for (const reserved_case c : {reserved_case{9, 2}, {8, 1}, {3, 1}, {2, 0}}) {
    SCOPED_TRACE(c.reserved);
    rebuilt_values v = FAT32_300M;
    v.reserved = c.reserved;
    const run_result r = run({}, 300 * MIB, v, "noconfirm,write");
    EXPECT_EQ(r.writes.size(), c.writes);
    EXPECT_EQ(le16(&r.sectors[50]), c.writes == 2 ? 6 : 0);
  }
}

// "noconfirm" counts only when it comes before "write", and empty words between commas are
// skipped. An unknown word such as "format" ends the run, so the valid words behind it write
// nothing.
TEST(NewFatBootSector, CommandText) {
  struct command_case {
    const char* text;
    bool writes;
    const char* logged;
  };
  const command_case cases[] = {
      {"write", false, "Don't write new boot!"},
      {"write,noconfirm,write", false, "Don't write new boot!"},
      {"noconfirm,write", true, "Write new boot!"},
      {",,noconfirm,,write", true, "Write new boot!"},
      {"dump,noconfirm,write", true, "Rebuild Boot sector"},
      {"", false, "Don't write new boot!"},
      {"format,noconfirm,write", false, "Don't write new boot!"},
      {nullptr, false, "Don't write new boot!"},
  };
  for (const command_case& c : cases) {
    SCOPED_TRACE(c.text == nullptr ? "(none)" : c.text);
    const run_result r = run({}, 64 * MIB, FAT16_64M, c.text);
    EXPECT_EQ(!r.writes.empty(), c.writes);
    EXPECT_NE(r.log.find(c.logged), std::string::npos);
  }
}

// The second run starts from the first one's output, so this also checks that rebuilding is
// stable: the name, label and serial number it finds are kept rather than replaced.
TEST(NewFatBootSector, SameAsCurrentOffersNoWrite) {
  const run_result first = run({}, 64 * MIB, FAT16_64M, "noconfirm,write");
  const run_result again = run(first.sectors, 64 * MIB, FAT16_64M, "noconfirm,write,dump");
  EXPECT_TRUE(again.writes.empty());
  EXPECT_NE(again.log.find("identical"), std::string::npos);
  EXPECT_NE(again.log.find("Rebuild Boot sector"), std::string::npos);  // "write" passed over
}

// The jump and signature make this count as an existing boot sector, so its label is judged
// instead of the template's. 400 sectors reach past the root directory at sector 257.
std::vector<u8> with_current_label(const char* label, const char* root_label) {
  std::vector<u8> bytes(400 * 512);
  bytes[0] = 0xEB;
  bytes[1] = 0x3C;
  bytes[2] = 0x90;
  std::memcpy(&bytes[3], "MSDOS5.0", 8);
  std::memcpy(&bytes[43], label, 11);
  bytes[510] = 0x55;
  bytes[511] = 0xAA;
  if (root_label != nullptr) {
    u8* entry = &bytes[(1 + 2 * 128) * 512];  // the root after two FATs of 128 sectors
    std::memcpy(entry, root_label, 11);
    entry[11] = 0x08;
  }
  return bytes;
}

// A valid label in the boot sector wins even over a different one in the root directory. The root
// is consulted only when the current label is invalid, and "NO NAME" remains when both fail.
TEST(NewFatBootSector, Labels) {
  struct label_case {
    const char* current;
    const char* root;
    const char* kept;
  };
  const label_case cases[] = {
      {"MY DISK    ", nullptr, "MY DISK    "},
      {"MY DISK    ", "ROOT LABEL ", "MY DISK    "},
      {"BAD?LABEL  ", "ROOT LABEL ", "ROOT LABEL "},
      {"BAD?LABEL  ", nullptr, "NO NAME    "},
      {"BAD?LABEL  ", "bad*label  ", "NO NAME    "},
  };
  for (const label_case& c : cases) {
    SCOPED_TRACE(c.current);
    const run_result r = run(with_current_label(c.current, c.root), 64 * MIB, FAT16_64M, "noconfirm,write");
    EXPECT_EQ(text_at(r.sectors, 3, 8), "MSDOS5.0");
    EXPECT_EQ(text_at(r.sectors, 43, 11), c.kept);
  }
}

TEST(NewFatBootSector, TotalSectorsDoNotWrapPast32Bits) {
  // 8 x (2^29 - 2) data sectors and two FATs of 2^22 sectors pass 2^32; the 2^31-sector
  // partition is the limit.
  const rebuilt_values v{UP_FAT32, 32, 0, 2, 8, 1u << 22};
  const run_result r = run({}, u64{1} << 40, v, "noconfirm,write");
  EXPECT_EQ(le32(&r.sectors[32]), 1u << 31);
}

}  // namespace
