// Rounding, dropping, the PC extended partition and the confirmation step, on hand-made lists.
#include <gtest/gtest.h>

#include <vector>

#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/fs/search/proposed_table.h"
#include "testing/support/log_capture.h"
#include "testing/support/memory_disk.h"

namespace {

constexpr u64 S = 512;
// 32256 bytes, and C below is 8225280: 255 heads of 63 sectors. The expected values assume that
// the disk from pc_disk has this geometry.
constexpr u64 T = 63 * S;
constexpr u64 C = 255 * T;
constexpr u64 MiB = 1048576;

struct Part {
  u64 offset;
  u64 size;
  int status = STATUS_PRIMARY;
};

partition_list* make_list(const std::vector<Part>& parts) {
  partition_list* list = nullptr;
  for (const Part& part : parts) {
    partition_record* p = create_partition_record(&scheme_i386);
    p->part_offset = part.offset;
    p->part_size = part.size;
    p->status = part.status;
    p->type_i386 = 0x83;
    int listed;
    list = partition_list_insert(list, p, 0, &listed);
  }
  return list;
}

// Frees whatever list holds at the end of the scope, so a test must store each returned head back
// in it, as the old head may be freed by the call.
struct ListGuard {
  partition_list* list;
  ~ListGuard() { partition_list_free(list); }
};

const partition_record* extended_of(const partition_list* list) {
  for (; list != nullptr; list = list->next)
    if (list->part->status == STATUS_EXT) return list->part;
  return nullptr;
}

disk_record* pc_disk(u64 size) {
  disk_record* disk = kvtest::make_memory_disk({}, 512, size);
  disk->scheme = &scheme_i386;
  return disk;
}

TEST(ProposedTable, EndsRoundUpToTheUnitOfTheStart) {
  // The track case starts at C + 5 * T and ends one sector past C + 7 * T, so the end moves to C +
  // 8 * T and the size to 3 * T. The MiB case ends at 2 MiB.
  struct Case {
    u64 offset, size;
    int align;
    u64 expected;
  } cases[] = {
      {T, 1000000, 1, 8193024},             // cylinder unit: ends at the boundary 8225280
      {MiB, 1000000, 1, MiB},               // MiB unit
      {S, 1000, 0, 1024},                   // no alignment: whole sectors
      {C, 2 * C, 1, 2 * C},                 // an end on its unit stays
      {C + 5 * T, 2 * T + S, 1, 3 * T},     // track unit
      {C + 7 * S, 3 * S, 1, 3 * S},         // sector unit
      {998 * C, C + T, 1, 2 * C - T},       // a cylinder unit stops at the disk's end
  };
  // One track short of 1000 cylinders, so the last case, ending at 999 * C + T, would round to
  // 1000 * C but is cut to 1000 * C - T, giving 2 * C - T.
  kvtest::DiskGuard disk(pc_disk(1000 * C - T));
  for (const Case& c : cases) {
    ListGuard list{make_list({{c.offset, c.size}})};
    align_partition_ends(list.list, disk, c.align);
    EXPECT_EQ(list.list->part->part_size, c.expected) << c.offset << " " << c.size;
  }
  disk->scheme = &scheme_gpt;  // other schemes always round to sectors
  ListGuard list{make_list({{T, 1000000}})};
  align_partition_ends(list.list, disk, 1);
  // The end 1032256 rounds to 1032704, a multiple of 512.
  EXPECT_EQ(list.list->part->part_size, 1000448u);
  // The unit depends on the offset and the geometry, not on the scheme, so it is still a cylinder
  // here.
  EXPECT_EQ(partition_alignment_unit(disk, T), C);
}

TEST(ProposedTable, DroppingRemovedPartitionsKeepsTheOthersInOrder) {
  // The removed records are the head and one between two kept ones, so both the move of the head
  // and the relinking of neighbours are tested.
  ListGuard list{make_list({{C, C, STATUS_REMOVED}, {2 * C, C}, {3 * C, C, STATUS_REMOVED}, {4 * C, C}})};
  list.list = partition_list_drop_deleted(list.list);
  ASSERT_NE(list.list, nullptr);
  EXPECT_EQ(list.list->prev, nullptr);
  EXPECT_EQ(list.list->part->part_offset, 2 * C);
  ASSERT_NE(list.list->next, nullptr);
  EXPECT_EQ(list.list->next->part->part_offset, 4 * C);
  EXPECT_EQ(list.list->next->next, nullptr);
  // With its only node removed the list becomes null.
  partition_list* none = partition_list_drop_deleted(make_list({{C, C, STATUS_REMOVED}}));
  EXPECT_EQ(none, nullptr);
}

TEST(ProposedTable, ExtendedPartitionAroundTheLogicals) {
  const int L = STATUS_LOGICAL, P = STATUS_PRIMARY;
  // In the first case the logicals fill cylinders 3 to 5, so the extended partition runs from 3 *
  // C to 6 * C. With three primaries it starts where the third ends, at 4 * C, and stops at 9 * C,
  // since the last sector of the 10-cylinder disk rounds down to there. A start of 0 selects MiB
  // boundaries instead: 10 * C is 82252800 bytes, in which 78 whole MiB fit.
  struct Case {
    const char* name;
    std::vector<Part> parts;
    int max;
    u64 disk_size;
    u64 start, size;
    u32 type;
  } cases[] = {
      {"smallest, cylinder boundaries",
       {{C, C, P}, {3 * C + T, C - T, L}, {4 * C + T, C - T, L}, {5 * C + T, C - T, L}}, 0, 100 * C, 3 * C, 3 * C,
       0x05},
      {"smallest, first logical in cylinder 0 starts at head 1",
       {{T + T, C - 2 * T, L}}, 0, 100 * C, T, C - T, 0x05},
      {"three primaries force the largest form",
       {{C, C, P}, {2 * C, C, P}, {3 * C, C, P}, {5 * C + T, C - T, L}, {6 * C + T, C - T, L}}, 0, 10 * C, 4 * C,
       5 * C, 0x05},
      {"largest, no predecessor at 512: starts at sector 0", {{S, MiB, L}}, 1, 10 * C, 0, 78 * MiB, 0x05},
      {"largest, MiB aligned between neighbours",
       {{MiB, MiB, P}, {4 * MiB, MiB, L}, {8 * MiB, MiB, P}}, 1, 100 * MiB, 2 * MiB, 5 * MiB, 0x05},
      {"beyond cylinder 1023", {{2000 * C + T, C - T, L}}, 0, 3000 * C, 2000 * C, C, 0x0F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kvtest::DiskGuard disk(pc_disk(c.disk_size));
    ListGuard list{make_list(c.parts)};
    kvtest::LogCapture log;
    list.list = add_ext_part_i386(disk, list.list, c.max, 1);
    const partition_record* ext = extended_of(list.list);
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->part_offset, c.start);
    EXPECT_EQ(ext->part_size, c.size);
    EXPECT_EQ(ext->type_i386, c.type);
  }
}

TEST(ProposedTable, ExtendedPartitionIsReplacedAndKeepsItsOrder) {
  kvtest::DiskGuard disk(pc_disk(100 * C));
  ListGuard list{make_list({{C, C}, {3 * C + T, C - T, STATUS_LOGICAL}})};
  list.list = add_ext_part_i386(disk, list.list, 1, 0);
  // The list's record is mutable; only extended_of returns it as const. The order 2 is set to see
  // it carried over.
  const_cast<partition_record*>(extended_of(list.list))->order = 2;
  // The first call gave the largest form, starting at 2 * C; the smallest starts at 3 * C, so the
  // offset below shows a new partition.
  list.list = add_ext_part_i386(disk, list.list, 0, 0);
  int extended = 0;
  for (const partition_list* n = list.list; n != nullptr; n = n->next) extended += n->part->status == STATUS_EXT;
  EXPECT_EQ(extended, 1);
  EXPECT_EQ(extended_of(list.list)->order, 2u);
  EXPECT_EQ(extended_of(list.list)->part_offset, 3 * C);
  // Without logicals the extended partition goes and nothing replaces it.
  for (partition_list* n = list.list; n != nullptr; n = n->next)
    if (n->part->status == STATUS_LOGICAL) n->part->status = STATUS_PRIMARY;
  list.list = add_ext_part_i386(disk, list.list, 1, 0);
  EXPECT_EQ(extended_of(list.list), nullptr);
}

TEST(ProposedTable, ConfirmationReadsTheCommandWords) {
  kvtest::DiskGuard pc(pc_disk(100 * C));
  pc->scheme = &scheme_humax;  // a scheme with a write operation
  kvtest::DiskGuard none(kvtest::make_memory_disk({}, 512, 100 * C));  // "None": cannot write
  ListGuard list{make_list({{C, C}})};
  // rest is the text left at the cursor after the call. A consumed word is gone from it, while an
  // unknown word, or write without a list, stays. Search needs deeper only when there is a list.
  struct Case {
    const char* command;
    disk_record* disk;
    bool has_list;
    int deeper;
    int answer;
    int no_confirm;
    const char* rest;
  } cases[] = {
      {"noconfirm,write,x", pc, true, 1, ANSWER_WRITE, 1, ",x"},
      {",,write", pc, true, 1, ANSWER_WRITE, 0, ""},
      {"noconfirm,write", none, true, 1, ANSWER_QUIT, 1, ""},
      {"search,write", pc, true, 1, ANSWER_SEARCH, 0, ",write"},
      {"search", pc, true, 0, ANSWER_QUIT, 0, ""},
      {"list", pc, true, 1, ANSWER_QUIT, 0, "list"},
      {"write", pc, false, 1, ANSWER_QUIT, 0, "write"},
      {"search", pc, false, 0, ANSWER_SEARCH, 0, ""},
  };
  kvtest::LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const char* cursor = c.command;
    int no_confirm = 0;
    EXPECT_EQ(interface_write(&no_confirm, c.has_list ? list.list : nullptr, c.disk, c.deeper, 0, &cursor), c.answer);
    EXPECT_EQ(no_confirm, c.no_confirm);
    EXPECT_STREQ(cursor, c.rest);
  }
  // A null command pointer gives quit, with the reason in the log: a scheme that cannot write, or
  // an empty list.
  int no_confirm = 0;
  EXPECT_EQ(interface_write(&no_confirm, list.list, none, 1, 0, nullptr), ANSWER_QUIT);
  EXPECT_NE(log.text().find("Write isn't available because the partition table type \"None\" has been selected."),
            std::string::npos);
  EXPECT_EQ(interface_write(&no_confirm, nullptr, pc, 1, 0, nullptr), ANSWER_QUIT);
  EXPECT_NE(log.text().find("No partition found or selected for recovery"), std::string::npos);
}

}  // namespace
