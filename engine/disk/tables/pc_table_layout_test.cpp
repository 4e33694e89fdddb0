/*
 * Checks the layout side of the i386 scheme on partition lists built by hand: which structures are
 * accepted, which statuses a search result receives, how partitions are numbered, and how types,
 * status steps and the LBA28 warning behave. Case tables of Spec rows go through make_list, the
 * function under test works on the list, and statuses or orders are read back in list order. Lists
 * are released with partition_list_free, single records with engine_free.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/tables/partition_description.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/disk/tables/pc_table.h"
#include "engine/disk/tables/table_test_support.h"
#include "testing/support/memory_disk.h"

namespace {

// It equals 8225280 bytes. n * CYL is head 0, sector 1 of cylinder n, and adding 63 * 512 moves
// one track on, to head 1 of the same cylinder.
constexpr u64 CYL = 255ull * 63 * 512;  // one cylinder of the memory disk's geometry
constexpr u64 MiB = 1 << 20;

// The defaults let a row give offset and size alone: {CYL, CYL} is a primary of type 0x83 that
// fills cylinder 1.
struct Spec {
  u64 offset;
  u64 size;
  int status = STATUS_PRIMARY;
  int upart = 0;
  u32 type = 0x83;
};

// Insertion may change the head, so the returned pointer replaces list each time. The rows of one
// case must differ, because a record reported as already listed is not freed here.
partition_list* make_list(const std::vector<Spec>& specs) {
  partition_list* list = nullptr;
  for (const Spec& s : specs) {
    partition_record* p = create_partition_record(&scheme_i386);
    p->part_offset = s.offset;
    p->part_size = s.size;
    p->status = s.status;
    p->upart_type = s.upart;
    p->type_i386 = s.type;
    int listed;
    list = partition_list_insert(list, p, 0, &listed);
  }
  return list;
}

std::vector<int> statuses(const partition_list* list) {
  std::vector<int> out;
  for (const partition_record* p : kvtest::partitions_of(list)) out.push_back(p->status);
  return out;
}

// expected is 0 for an accepted structure and 1 for a rejected one.
struct StructureCase {
  const char* name;
  std::vector<Spec> specs;
  int expected;
};

TEST(PcLayout, StructureRules) {
  // In "two runs of logicals" the primary at cylinder 4 lies between the logicals at 2 and 6, so
  // no single extended partition could hold both. Four primaries and a logical would need five
  // table slots, as the extended partition takes one. In "overlap" the first row covers cylinders
  // 1 and 2 while the second starts at 2.
  const StructureCase cases[] = {
      {"primary, bootable primary, logical",
       {{CYL, CYL, STATUS_PRIMARY}, {2 * CYL, CYL, STATUS_PRIMARY_BOOT}, {3 * CYL + 63 * 512, CYL, STATUS_LOGICAL}},
       0},
      {"two bootable", {{CYL, CYL, STATUS_PRIMARY_BOOT}, {2 * CYL, CYL, STATUS_PRIMARY_BOOT}, {4 * CYL, CYL, STATUS_LOGICAL}},
       1},
      {"two runs of logicals",
       {{CYL, CYL, STATUS_PRIMARY}, {2 * CYL + 512, CYL, STATUS_LOGICAL}, {4 * CYL, CYL}, {6 * CYL + 512, CYL, STATUS_LOGICAL}},
       1},
      {"four primaries and a logical",
       {{CYL, CYL}, {2 * CYL, CYL}, {3 * CYL, CYL}, {4 * CYL, CYL}, {6 * CYL, CYL, STATUS_LOGICAL}},
       1},
      {"removed ones do not count",
       {{CYL, CYL}, {2 * CYL, CYL, STATUS_REMOVED}, {3 * CYL, CYL}, {4 * CYL, CYL}, {5 * CYL, CYL}},
       0},
      {"logical with an extended type", {{CYL, CYL, STATUS_LOGICAL, 0, 0x05}}, 1},
      {"overlap", {{CYL, 2 * CYL}, {2 * CYL, CYL}}, 1},
  };
  for (const StructureCase& c : cases) {
    SCOPED_TRACE(c.name);
    partition_list* list = make_list(c.specs);
    EXPECT_EQ(test_structure_i386(list), c.expected);
    partition_list_free(list);
  }
}

// expected lists the statuses in the order of the list after the call, which for these rows is
// also the order of specs.
struct PrepareCase {
  const char* name;
  std::vector<Spec> specs;
  std::vector<int> expected;
};

TEST(PcLayout, PrepareLayoutAfterASearch) {
  const int R = STATUS_REMOVED, P = STATUS_PRIMARY, B = STATUS_PRIMARY_BOOT, L = STATUS_LOGICAL;
  // Space in front of a partition decides whether it can be logical, since its EBR has to go
  // there. The 1 MiB gaps leave that room, and so does a start on head 1, with 63 free sectors
  // before it. Four packed partitions fit the four slots without any EBR. Five do not fit, and
  // nothing lies between them for an EBR, so the whole result stays removed. In the first case the
  // boot flag goes to the NTFS partition and not to the swap before it.
  const PrepareCase cases[] = {
      {"swap on a cylinder boundary before NTFS",
       {{CYL, CYL, R, UP_LINSWAP}, {2 * CYL, CYL, R, UP_NTFS}},
       {P, B}},
      {"1 MiB aligned: three primaries then logicals",
       {{MiB, MiB, R}, {3 * MiB, MiB, R}, {5 * MiB, MiB, R}, {7 * MiB, MiB, R}, {9 * MiB, MiB, R}},
       {B, P, P, L, L}},
      {"unaligned run becomes logical",
       {{CYL, CYL, R}, {2 * CYL + 63 * 512, CYL - 63 * 512, R}, {3 * CYL + 63 * 512, CYL - 63 * 512, R}},
       {B, L, L}},
      {"four packed back to back: all primary",
       {{MiB, MiB, R}, {2 * MiB, MiB, R}, {3 * MiB, MiB, R}, {4 * MiB, MiB, R}},
       {B, P, P, P}},
      {"five packed back to back: no room for an EBR, all removed",
       {{MiB, MiB, R}, {2 * MiB, MiB, R}, {3 * MiB, MiB, R}, {4 * MiB, MiB, R}, {5 * MiB, MiB, R}},
       {R, R, R, R, R}},
      {"the later of two overlapping finds goes alone, keeping its status",
       {{CYL, 2 * CYL, R}, {2 * CYL, CYL, L}, {5 * CYL, CYL, R}},
       {B, L, P}},
  };
  for (const PrepareCase& c : cases) {
    SCOPED_TRACE(c.name);
    kvtest::DiskGuard disk(kvtest::make_memory_disk({}, 512, 100 * CYL));
    disk->scheme = &scheme_i386;
    partition_list* list = make_list(c.specs);
    prepare_layout_i386(disk, list, 0);
    EXPECT_EQ(statuses(list), c.expected);
    partition_list_free(list);
  }
}

// Primaries and logicals count separately in list order, so the mixed list gives 1, 5, 2, 6, and
// the removed one gets ORDER_NONE. The disk is null, so the numbers must come from the list alone.
TEST(PcLayout, NumberingGivesPrimariesFromOneAndLogicalsFromFive) {
  partition_list* list = make_list({{CYL, CYL, STATUS_PRIMARY_BOOT},
                                    {2 * CYL, CYL, STATUS_LOGICAL},
                                    {3 * CYL, CYL, STATUS_PRIMARY},
                                    {4 * CYL, CYL, STATUS_LOGICAL},
                                    {5 * CYL, CYL, STATUS_REMOVED}});
  init_part_order_i386(nullptr, list);
  std::vector<u32> orders;
  for (const partition_record* p : kvtest::partitions_of(list)) orders.push_back(p->order);
  EXPECT_EQ(orders, (std::vector<u32>{1, 5, 2, 6, ORDER_NONE}));
  partition_list_free(list);
}

TEST(PcScheme, TypeOperations) {
  partition_record* p = create_partition_record(&scheme_i386);
  // A return of 1 means refused: an extended type, the empty type 0, and 256, which does not fit
  // the one-byte field. 0xFF is accepted further down although it is not a known type.
  EXPECT_EQ(scheme_i386.set_type(p, 0x05), 1);
  EXPECT_EQ(scheme_i386.set_type(p, 0), 1);
  EXPECT_EQ(scheme_i386.set_type(p, 256), 1);
  EXPECT_EQ(scheme_i386.set_type(p, 0x07), 0);
  EXPECT_STREQ(scheme_i386.type_name(p), "HPFS - NTFS");
  EXPECT_EQ(scheme_i386.is_type_known(p), 1);
  EXPECT_EQ(scheme_i386.set_type(p, 0xFF), 0);
  EXPECT_EQ(scheme_i386.is_type_known(p), 0);
  // Written straight into the field, so that the lookups are tested apart from the rules of
  // set_type.
  p->type_i386 = 0x08;
  EXPECT_EQ(scheme_i386.type_name(p), nullptr);
  EXPECT_EQ(scheme_i386.get_type(p), 0x08u);
  engine_free(p);
}

// Off a cylinder boundary the cycle includes logical. Four steps pass through all four statuses
// and return to removed.
TEST(PcScheme, StatusStepsFollowTheCylinderRule) {
  kvtest::DiskGuard disk(kvtest::make_memory_disk({}, 512, 100 * CYL));
  partition_record* p = create_partition_record(&scheme_i386);
  p->part_offset = 5 * CYL + 63 * 512;  // head 1 of cylinder 5: not aligned
  p->status = STATUS_REMOVED;
  std::vector<int> seen;
  for (int i = 0; i < 4; ++i) {
    scheme_i386.next_status(disk, p);
    seen.push_back(p->status);
  }
  EXPECT_EQ(seen, (std::vector<int>{STATUS_PRIMARY, STATUS_PRIMARY_BOOT, STATUS_LOGICAL, STATUS_REMOVED}));
  // Only the record of seen values is cleared; the partition is back at STATUS_REMOVED, which is
  // where the backward cycle has to start.
  seen.clear();
  for (int i = 0; i < 4; ++i) {
    scheme_i386.previous_status(disk, p);
    seen.push_back(p->status);
  }
  EXPECT_EQ(seen, (std::vector<int>{STATUS_LOGICAL, STATUS_PRIMARY_BOOT, STATUS_PRIMARY, STATUS_REMOVED}));
  engine_free(p);
}

TEST(PcCheck, TypesWithoutATestAndFailedTests) {
  kvtest::DiskGuard disk(kvtest::make_memory_disk({}, 512, 100 * CYL));
  partition_record* p = create_partition_record(&scheme_i386);
  p->part_offset = CYL;
  p->part_size = CYL;
  p->order = 1;
  kvtest::LogCapture log;
  p->type_i386 = 0x83;
  text_buffer_reset();
  EXPECT_EQ(check_part_i386(disk, 1, p, 0), 0);
  p->type_i386 = 0x42;
  EXPECT_EQ(check_part_i386(disk, 1, p, 0), 0);
  // Copied before the FAT check, so the two searches see only what types 83 and 42 logged.
  const std::string logged = log.text();
  EXPECT_EQ(logged.find("type 83: no test"), std::string::npos);
  EXPECT_NE(logged.find("check_part_i386 1 type 42: no test\n"), std::string::npos);
  p->type_i386 = 0x0C;
  EXPECT_NE(check_part_i386(disk, 0, p, 0), 0);
  // Position 0 also proves that the two checks before it added nothing to the buffer after the
  // reset.
  EXPECT_EQ(kvtest::text_buffer_text().find("Invalid FAT boot sector\n"), 0u);
  EXPECT_NE(log.text().find("check_part_i386 failed for partition type 0C\n"), std::string::npos);
  engine_free(p);
}

TEST(PcScheme, LbaTwentyEightWarningForExactlyTheLimitCylinders) {
  kvtest::DiskGuard disk(kvtest::make_memory_disk({}, 512, MiB));
  kvtest::LogCapture log;
  // With 255 * 63 sectors per cylinder, 16709 cylinders are 268430085 sectors, the last whole
  // count below 2^28 = 268435456. The equal results of find and rfind below show that just one of
  // the three counts gave the warning.
  for (u32 cylinders : {16708u, 16709u, 16710u}) {
    disk->geometry.cylinders = cylinders;
    EXPECT_EQ(check_lba28_limit(disk), 0);
  }
  const std::string text = log.text();
  EXPECT_NE(text.find("LBA28 limitation\n"), std::string::npos);
  EXPECT_EQ(text.find("LBA28 limitation\n"), text.rfind("LBA28 limitation\n"));
  // Without heads there is no cylinder size to divide by, so both functions have to answer 0, the
  // second one even with a null partition.
  disk->geometry.heads = 0;
  EXPECT_EQ(check_lba28_limit(disk), 0);
  EXPECT_EQ(start_not_cylinder_aligned(disk, nullptr), 0);
}

}  // namespace
