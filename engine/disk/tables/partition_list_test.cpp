/*
 * Checks the ordered partition list, the size text and the cylinder/head/sector arithmetic on data
 * built in memory. The list tests make records, pass them through the insert wrapper and flatten
 * the result into a vector to compare order. A record taken by a list is freed with it, while one
 * that was merged stays with the test, so cleanup depends on what the insert reported.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/disk/device/chs.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/tables/geometry_guess.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/disk/base/size_text.h"

namespace {

// The record belongs to the caller until a list takes it.
partition_record* make(u64 offset, u64 size, u32 type_i386 = 0x83, u64 boot_offset = 0, int status = STATUS_PRIMARY) {
  partition_record* p = create_partition_record(&scheme_i386);
  p->part_offset = offset;
  p->part_size = size;
  p->type_i386 = type_i386;
  p->boot_offset = boot_offset;
  p->status = status;
  return p;
}

std::vector<partition_record*> records(const partition_list* list) {
  std::vector<partition_record*> out;
  for (; list; list = list->next) out.push_back(list->part);
  return out;
}

// partition_list_insert writes its flag unconditionally, so a real int is passed even when the
// test ignores the outcome. The returned head must replace the old one, since the new entry may go
// first.
partition_list* insert(partition_list* list, partition_record* p, int force, int* listed = nullptr) {
  int flag;
  list = partition_list_insert(list, p, force, &flag);
  if (listed) *listed = flag;
  return list;
}

TEST(PartitionList, OrdersByOffsetThenSizeAndLinksBothWays) {
  partition_list* list = nullptr;
  list = insert(list, make(2048, 100), 0);
  list = insert(list, make(0, 50), 0);
  list = insert(list, make(2048, 10), 0);
  list = insert(list, make(4096, 1), 0);
  auto parts = records(list);
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[0]->part_offset, 0u);
  EXPECT_EQ(parts[1]->part_size, 10u);
  EXPECT_EQ(parts[2]->part_size, 100u);
  EXPECT_EQ(parts[3]->part_offset, 4096u);
  EXPECT_EQ(list->prev, nullptr);
  EXPECT_EQ(list->next->next->prev, list->next);
  partition_list_free(list);
}

TEST(PartitionList, EqualPartitionIsMergedAndRemovedStatusTakesTheNewOne) {
  partition_record* first = make(512, 1024, 0x83, 0, STATUS_REMOVED);
  partition_list* list = insert(nullptr, first, 0);
  partition_record* again = make(512, 1024, 0x83, 0, STATUS_LOGICAL);
  int listed = 0;
  list = insert(list, again, 0, &listed);
  EXPECT_EQ(listed, 1);
  EXPECT_EQ(records(list).size(), 1u);
  EXPECT_EQ(first->status, STATUS_LOGICAL);
  // The list merged this record instead of taking it, so partition_list_free will not reach it.
  engine_free(again);
  partition_list_free(list);
}

TEST(PartitionList, SamePlaceOtherTypeIsKeptAndGoesFirst) {
  partition_list* list = insert(nullptr, make(512, 1024, 0x83), 0);
  partition_record* other = make(512, 1024, 0x07);
  // Starts at 1 so that the check below proves the insert clears the flag.
  int listed = 1;
  list = insert(list, other, 0, &listed);
  EXPECT_EQ(listed, 0);
  auto parts = records(list);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0], other);
  partition_list_free(list);
}

TEST(PartitionList, ForceKeepsEqualEntriesOrderedByBootOffset) {
  partition_record* a = make(512, 1024, 0x83, 2);
  partition_record* b = make(512, 1024, 0x83, 1);
  partition_record* c = make(512, 1024, 0x83, 2);
  partition_list* list = nullptr;
  // a (2) goes in first, b (1) moves ahead of it, and c (2) passes both because an equal
  // boot_offset does not go before an existing one.
  for (partition_record* p : {a, b, c}) list = insert(list, p, 1);
  EXPECT_EQ(records(list), (std::vector<partition_record*>{b, a, c}));
  partition_list_free(list);
}

TEST(PartitionList, SortMergesIdenticalEntries) {
  // Build an unsorted list by hand: three identical entries and one earlier one.
  partition_list* head = nullptr;
  partition_list* tail = nullptr;
  for (partition_record* p : {make(100, 10), make(100, 10), make(0, 10), make(100, 10)}) {
    partition_list* node = new_partition_node(p);
    if (!head) head = node;
    else {
      tail->next = node;
      node->prev = tail;
    }
    tail = node;
  }
  // The sort frees the old nodes and the two repeated records, so head and tail must not be used
  // afterwards.
  partition_list* sorted = partition_list_sort(head);
  auto parts = records(sorted);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0]->part_offset, 0u);
  EXPECT_EQ(parts[1]->part_offset, 100u);
  partition_list_free(sorted);
}

TEST(PartitionList, SortedCopySharesRecordsAndSkipsRemoved) {
  partition_list* list = insert(nullptr, make(0, 10), 0);
  list = insert(list, make(100, 10, 0x83, 0, STATUS_REMOVED), 0);
  partition_list* copy = partition_list_sorted_copy(list);
  auto parts = records(copy);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0], list->part);
  // The copy points at the list's own record, so just its nodes are freed; partition_list_free on
  // both lists would free that record twice.
  partition_list_free_nodes(copy);
  partition_list_free(list);
}

struct OverlapCase {
  const char* name;
  u64 a_offset, a_size;
  int a_status;
  u64 b_offset;
  int b_status;
  int expected;
};

// Ends are exclusive: 0 plus 100 touches a start at 100 and passes between primaries, while 101
// reaches past it. Touching counts as an overlap when the second partition is logical and the
// first is primary or logical.
TEST(PartitionList, Overlaps) {
  const OverlapCase cases[] = {
      {"primaries that touch", 0, 100, STATUS_PRIMARY, 100, STATUS_PRIMARY, 0},
      {"primaries that overlap", 0, 101, STATUS_PRIMARY, 100, STATUS_PRIMARY, 1},
      {"primary ending where a logical starts", 0, 100, STATUS_PRIMARY, 100, STATUS_LOGICAL, 1},
      {"logical ending where a logical starts", 0, 100, STATUS_LOGICAL, 100, STATUS_LOGICAL, 1},
      {"extended holding a logical", 0, 50, STATUS_EXT, 100, STATUS_LOGICAL, 0},
      {"gap before a logical", 0, 99, STATUS_PRIMARY, 100, STATUS_LOGICAL, 0},
      {"empty partition first", 0, 0, STATUS_PRIMARY, 0, STATUS_PRIMARY, 0},
  };
  for (const auto& c : cases) {
    partition_list* list = insert(nullptr, make(c.a_offset, c.a_size, 0x83, 0, c.a_status), 1);
    list = insert(list, make(c.b_offset, 10, 0x83, 0, c.b_status), 1);
    EXPECT_EQ(partition_list_overlaps(list), c.expected) << c.name;
    partition_list_free(list);
  }
  EXPECT_EQ(partition_list_overlaps(nullptr), 0);
}

// Both figures are cut, not rounded: 10 MiB less one byte is 10485759, giving 10485 KB and 10239
// KiB. One byte more would reach the next unit.
TEST(SizeText, PicksTheUnitByMagnitude) {
  struct {
    u64 size;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {10239, "10239 B"},
      {10240, "10 KB / 10 KiB"},
      {10ull * 1024 * 1024 - 1, "10485 KB / 10239 KiB"},
      {10ull * 1024 * 1024 * 1024 - 1, "10737 MB / 10239 MiB"},
      {2ull << 40, "2199 GB / 2048 GiB"},
      {10ull << 40, "10 TB / 10 TiB"},
  };
  for (const auto& c : cases) {
    char text[64];
    format_size_text(text, c.size);
    EXPECT_STREQ(text, c.text) << c.size;
  }
}

disk_record chs_disk(u32 heads, u32 sectors, u32 sector_size = 512) {
  disk_record disk;
  init_disk_record(&disk);
  disk.geometry = {1000, heads, sectors, sector_size};
  disk.sector_size = sector_size;
  return disk;
}

TEST(Chs, ConvertsBothWays) {
  disk_record disk = chs_disk(255, 63);
  chs_position p{5, 1, 1};
  // Sectors count from 1, so 5/1/1 is the first sector of its track: (5 * 255 + 1) * 63 = 80388.
  // Going 62 sectors further reaches sector 63, the last of that track.
  const u64 offset = chs_to_offset(&disk, &p);
  EXPECT_EQ(offset, ((5ull * 255 + 1) * 63) * 512);
  EXPECT_EQ(chs_to_sector(&disk, 5, 1, 1), (5u * 255 + 1) * 63);
  chs_position back;
  offset_to_chs(&disk, offset + 512 * 62, &back);
  EXPECT_EQ(back.cylinder, 5u);
  EXPECT_EQ(back.head, 1u);
  EXPECT_EQ(back.sector, 63u);
  // 2^42 bytes are 2^33 sectors, more than 32 bits hold, so the sector number must stay 64 bits
  // wide until it is divided.
  EXPECT_EQ(chs_cylinder_of_offset(&disk, u64{1} << 42), (u64{1} << 42) / 512 / 63 / 255);
}

TEST(Chs, GuessHeadsPrefersTheCountThatAlignsThePartitions) {
  disk_record disk = chs_disk(16, 63);
  EXPECT_EQ(guess_heads_from_partitions(&disk, nullptr, 0), 255u);  // every candidate ties at 0
  // One partition from cylinder 1, head 0 to the last head of a cylinder, with 128 heads.
  partition_list* list = insert(nullptr, make(u64{128} * 63 * 512, u64{128} * 63 * 512 * 3), 0);
  EXPECT_EQ(guess_heads_from_partitions(&disk, list, 0), 128u);
  // Trying other head counts must leave the disk's own geometry as it was.
  EXPECT_EQ(disk.geometry.heads, 16u);
  partition_list_free(list);
}

TEST(Chs, DisplayUnit) {
  disk_record disk = chs_disk(255, 63);
  disk.scheme = &scheme_i386;
  choose_display_unit(&disk);
  EXPECT_EQ(disk.display_unit, DISPLAY_CHS);
  disk.scheme = &scheme_gpt;
  choose_display_unit(&disk);
  EXPECT_EQ(disk.display_unit, DISPLAY_SECTORS);
  // Replaces the whole record, scheme included, so the scheme has to be set again.
  disk = chs_disk(1, 1);
  disk.scheme = &scheme_i386;
  choose_display_unit(&disk);
  EXPECT_EQ(disk.display_unit, DISPLAY_SECTORS);
  choose_display_unit(nullptr);
}

}  // namespace
