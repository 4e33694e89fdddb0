/*
 * Checks the Humax and Xbox table readers against small disks held in memory. Each reading test
 * builds the sector bytes, wraps them in a disk, reads the table, and compares the resulting
 * records or the text left in the buffer. Other tests call the scheme operations directly on
 * hand-made records. A list returned by a reader belongs to the test, which frees it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ondisk/byte_order.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/tables/humax_table.h"
#include "engine/disk/tables/partition_description.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/disk/tables/table_test_support.h"
#include "engine/disk/tables/xbox_table.h"
#include "testing/support/memory_disk.h"

namespace {

using kvtest::Bytes;

// A slot's start lies eight bytes after its size, and slots are 16 bytes apart: slot 1 has its
// size at 0x1D4 and its start at 0x1DC. The start of slot 3 fills bytes 508 to 511, so the table
// ends right where the signature begins.
Bytes humax_sector(const std::vector<std::pair<u32, u32>>& entries) {  // {first, sectors} per slot
  Bytes image(1024);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    put_le32(image.data() + HUMAX_START_OFFSET + HUMAX_ENTRY_STRIDE * i, entries[i].first);
    put_le32(image.data() + HUMAX_SIZE_OFFSET + HUMAX_ENTRY_STRIDE * i, entries[i].second);
  }
  image[512] = 0xAA;
  image[513] = 0x55;
  return image;
}

// Slots 0 and 2 are empty and give no record, yet the used ones report 2 and 4, their slot index
// plus one.
TEST(Humax, UsedSlotsKeepTheirNumbersUntilRenumbered) {
  kvtest::DiskGuard disk(
      kvtest::make_memory_disk(humax_sector({{0, 0}, {2048, 4096}, {0, 0}, {10000000, 2048}}), 512, 6ull << 30));
  partition_list* list = read_table_humax(disk, 0, 0);
  auto parts = kvtest::partitions_of(list);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0]->order, 2u);
  EXPECT_EQ(parts[1]->order, 4u);
  // 10000000 sectors of 512 bytes pass the 32-bit limit, so this fails if the offset is ever
  // computed in 32 bits.
  EXPECT_EQ(parts[1]->part_offset, 5120000000u);
  EXPECT_EQ(parts[1]->part_size, 2048u * 512);
  EXPECT_EQ(parts[0]->type_humax, 1u);
  EXPECT_STREQ(scheme_humax.type_name(parts[0]), "Partition");
  // Renumbering changes the records in place, so the pointers gathered before it show the new
  // orders, now counted from 0.
  init_part_order_humax(disk, list);
  EXPECT_EQ(parts[0]->order, 0u);
  EXPECT_EQ(parts[1]->order, 1u);
  EXPECT_EQ(test_structure_humax(list), 0);
  partition_list_free(list);
}

TEST(Humax, SignatureIsReadAfterTheFirstFiveHundredTwelveBytes) {
  Bytes image = humax_sector({{2048, 4096}});
  kvtest::DiskGuard good(kvtest::make_memory_disk(image));
  partition_list_free(read_table_humax(good, 0, 0));
  // The first read takes 1024 bytes from offset 0, which brings in the entries and the signature
  // together.
  EXPECT_EQ(kvtest::memory_disk_state(good).reads.at(0), (std::pair<std::uint64_t, std::uint32_t>{0, 1024}));

  image[513] = 0x00;
  kvtest::DiskGuard unsigned_disk(kvtest::make_memory_disk(image));
  EXPECT_EQ(read_table_humax(unsigned_disk, 0, 0), nullptr);
  EXPECT_EQ(kvtest::text_buffer_text(), "Bad HUMAX partition\n");

  // A disk that holds only the first 512 bytes cannot carry the signature.
  kvtest::DiskGuard tiny(kvtest::make_memory_disk(Bytes(image.begin(), image.begin() + 512)));
  EXPECT_EQ(read_table_humax(tiny, 0, 0), nullptr);
  EXPECT_EQ(kvtest::text_buffer_text(), "\nPartition: Read error\n");
}

TEST(Humax, StructureAndWriting) {
  kvtest::DiskGuard disk(kvtest::make_memory_disk(Bytes(4096)));
  EXPECT_EQ(scheme_humax.write_table(disk, nullptr, 1, 0), 0);
  EXPECT_EQ(scheme_humax.write_table(disk, nullptr, 0, 0), -1);
  EXPECT_TRUE(kvtest::memory_disk_state(disk).writes.empty());
  partition_list* list = nullptr;
  // The records are 1024 bytes long and 4096 apart, so none overlap and only their number can
  // upset the structure test.
  for (u64 i = 0; i < 5; ++i) {
    partition_record* p = create_partition_record(&scheme_humax);
    p->part_offset = i * 4096;
    p->part_size = 1024;
    p->status = STATUS_PRIMARY;
    int listed;
    list = partition_list_insert(list, p, 0, &listed);
  }
  EXPECT_EQ(test_structure_humax(list), 1);  // five primaries
  // A removed record takes no slot: four of the five remain, which the table can hold.
  list->part->status = STATUS_REMOVED;
  EXPECT_EQ(test_structure_humax(list), 0);
  partition_list_free(list);
}

Bytes xbox_start() {
  Bytes image(2048);
  std::memcpy(image.data() + XBOX_SIGNATURE_OFFSET, "BRFR", 4);
  return image;
}

// The fixed partitions start at byte 524288, and the last one present runs to the end of the disk.
// On the 1000000000-byte disk the third start, 1573388288, is already past the end, so only two
// records appear.
TEST(XBox, FixedPartitionsEndAtTheNextOrAtTheDiskEnd) {
  struct Case {
    u64 disk_size;
    std::vector<std::pair<u64, u64>> expected;  // first and last byte
  };
  const Case cases[] = {
      {1000000000, {{524288, 786956287}, {786956288, 999999999}}},
      {10000000000,
       {{524288, 786956287},
        {786956288, 1573388287},
        {1573388288, 2359820287},
        {2359820288, 2884108287},
        {2884108288, 9999999999}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disk_size);
    kvtest::DiskGuard disk(kvtest::make_memory_disk(xbox_start(), 512, c.disk_size));
    partition_list* list = read_table_xbox(disk, 0, 0);
    auto parts = kvtest::partitions_of(list);
    ASSERT_EQ(parts.size(), c.expected.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
      EXPECT_EQ(parts[i]->part_offset, c.expected[i].first);
      EXPECT_EQ(parts[i]->part_offset + parts[i]->part_size - 1, c.expected[i].second);
      EXPECT_EQ(parts[i]->order, i + 1);
      EXPECT_EQ(parts[i]->type_xbox, 1u);
    }
    // Empty partitions hold no FATX header.
    EXPECT_NE(kvtest::text_buffer_text().find("Invalid FATX signature\n"), std::string::npos);
    partition_list_free(list);
  }
}

TEST(XBox, MissingSignatureOrShortDisk) {
  kvtest::DiskGuard plain(kvtest::make_memory_disk(Bytes(1 << 20)));
  EXPECT_EQ(read_table_xbox(plain, 0, 0), nullptr);
  EXPECT_EQ(kvtest::text_buffer_text(), "\nBad XBOX partition, invalid signature\n");
  Bytes start = xbox_start();
  // The signature bytes are the same as in the passing test, but the image is now 48 bytes shorter
  // than the 2048 used there.
  start.resize(2000);
  kvtest::DiskGuard shorter(kvtest::make_memory_disk(start));
  EXPECT_EQ(read_table_xbox(shorter, 0, 0), nullptr);
}

TEST(XBox, TypeOperations) {
  partition_record* p = create_partition_record(&scheme_xbox);
  EXPECT_STREQ(scheme_xbox.type_name(p), "Unknown");
  EXPECT_EQ(scheme_xbox.is_type_known(p), 0);
  // A result of 1 means refused and 0 accepted. Type 2 is accepted without having a name, so
  // type_name gives null and callers must fall back to get_type.
  EXPECT_EQ(scheme_xbox.set_type(p, 256), 1);
  EXPECT_EQ(scheme_xbox.set_type(p, 0), 1);
  EXPECT_EQ(scheme_xbox.set_type(p, 1), 0);
  EXPECT_STREQ(scheme_xbox.type_name(p), "FATX");
  EXPECT_EQ(scheme_xbox.set_type(p, 2), 0);
  EXPECT_EQ(scheme_xbox.type_name(p), nullptr);
  EXPECT_EQ(scheme_xbox.get_type(p), 2u);
  p->type_xbox = 3;
  p->order = 2;
  kvtest::LogCapture log;
  // The null disk does no harm because type 3 has no test that would read from it.
  EXPECT_EQ(check_part_xbox(nullptr, 1, p, 0), 0);
  EXPECT_NE(log.text().find("check_part_xbox 2 type 03: no test\n"), std::string::npos);
  engine_free(p);
}

}  // namespace
