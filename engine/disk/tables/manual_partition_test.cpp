// Partitions typed in by position, and type changes, from command texts.
#include <gtest/gtest.h>

#include <string>

#include "engine/disk/tables/manual_partition.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/disk/tables/table_test_support.h"
#include "testing/support/memory_disk.h"

namespace {

constexpr u64 S = 512;
constexpr u64 C = 255 * 63 * S;

struct ListGuard {
  partition_list* list = nullptr;
  ~ListGuard() { partition_list_free(list); }
};

disk_record* disk_of(const partition_scheme* scheme, u64 size = 100 * C) {
  disk_record* disk = kvtest::make_memory_disk({}, 512, size);
  disk->scheme = scheme;
  return disk;
}

TEST(ManualPartition, PcPartitionsByChs) {
  struct Case {
    const char* command;
    bool added;
    u64 offset, size;
    int status;
    const char* rest;
  } cases[] = {
      {"c,1,h,1,s,1,C,9,H,254,S,63,T,83", true, 16128 * S, 10 * C - 16128 * S, STATUS_LOGICAL, ""},
      {"c,0,h,1,s,1,C,9,H,254,S,63,T,83,x", true, 63 * S, 10 * C - 63 * S, STATUS_PRIMARY_BOOT, "x"},
      {",,c,2,S,64,T,7", true, 2 * C, 98 * C, STATUS_PRIMARY_BOOT, ""},  // S,64 keeps 63
      {"c,1,T,ZZ", false, 0, 0, 0, ""},                                    // type 0: refused
      {"c,1,T,100000083", false, 0, 0, 0, ""},                             // never wraps into 0x83
      {"T,83", false, 0, 0, 0, ""},                                        // would start at sector 0
      {"c,5,h,3,C,5,H,2,T,83", false, 0, 0, 0, ""},                        // ends before its start
  };
  kvtest::LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    kvtest::DiskGuard disk(disk_of(&scheme_i386));
    ListGuard list;
    const char* cursor = c.command;
    list.list = add_partition_i386(disk, list.list, &cursor);
    ASSERT_EQ(list.list != nullptr, c.added);
    EXPECT_STREQ(cursor, c.rest);
    if (!c.added) continue;
    EXPECT_EQ(list.list->part->part_offset, c.offset);
    EXPECT_EQ(list.list->part->part_size, c.size);
    EXPECT_EQ(list.list->part->status, c.status);
  }
  EXPECT_NE(log.text().find("Invalid value\n"), std::string::npos);
}

TEST(ManualPartition, LbaSchemes) {
  kvtest::LogCapture log;
  {
    // Nothing gives a GPT partition a type GUID: "T,b" sets its content kind, and it is refused.
    kvtest::DiskGuard disk(disk_of(&scheme_gpt));
    partition_record probe;
    reset_partition_record(&probe, &scheme_gpt);
    const char* cursor = "b";
    change_partition_type(disk, &cursor, &probe);
    EXPECT_EQ(probe.upart_type, UP_FAT32);
    EXPECT_EQ(probe.scheme, &scheme_gpt);
    cursor = "s,2048,S,4095,T,b";
    EXPECT_EQ(add_partition_gpt(disk, nullptr, &cursor), nullptr);
  }
  {
    kvtest::DiskGuard disk(disk_of(&scheme_xbox));
    ListGuard list;
    const char* cursor = "s,2048,S,4095,T,1";
    list.list = add_partition_xbox(disk, list.list, &cursor);
    ASSERT_NE(list.list, nullptr);
    EXPECT_EQ(list.list->part->part_offset, 2048 * S);
    EXPECT_EQ(list.list->part->part_size, 2048 * S);
    EXPECT_EQ(list.list->part->status, STATUS_PRIMARY);
    // A start after the end it keeps makes no partition (the size would wrap).
    cursor = "S,5000,s,6000,T,1";
    partition_list* before = list.list;
    list.list = add_partition_xbox(disk, list.list, &cursor);
    EXPECT_EQ(list.list, before);
    EXPECT_EQ(list.list->next, nullptr);
  }
  {
    kvtest::DiskGuard disk(disk_of(&scheme_humax));
    const char* cursor = "c,1,C,3,T,1";
    EXPECT_EQ(add_partition_humax(disk, nullptr, &cursor), nullptr);  // Humax types cannot be set
    EXPECT_STREQ(cursor, "1");  // no set_type: the type is not read
  }
}

}  // namespace
