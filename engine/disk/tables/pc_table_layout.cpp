/*
 * Checks the contents of PC partitions and turns a list of found partitions into a layout that an
 * MBR and one extended partition can hold. prepare_layout_i386 drops unsuitable finds, then tries
 * one rule after another for primary and logical statuses, asking the scheme's check_layout after
 * each and marking everything removed if none passes. test_structure_i386 makes such a check on
 * statuses, slot count and overlaps. init_part_order_i386 derives entry numbers from the statuses,
 * so these must be settled first.
 */
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/header_file.h"
#include "engine/disk/tables/partition_contents.h"
#include "engine/disk/tables/partition_description.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/disk/tables/pc_table.h"

namespace {

pc_content_test test_for_type(u32 type) {
  switch (type) {
    case 0x01: case 0x04: case 0x06: case 0x0B: case 0x0C: case 0x0E:
    case 0x11: case 0x14: case 0x16: case 0x1B: case 0x1C: case 0x1E: return pc_content_test::fat;
    case 0x07: case 0x17: return pc_content_test::ntfs_exfat;
    case 0x82: return pc_content_test::swap;
    case 0x8E: return pc_content_test::lvm;
    case 0xA5: case 0xA9: return pc_content_test::bsd8;
    case 0xA6: return pc_content_test::bsd16;
    case 0xAF: return pc_content_test::hfs;
    case 0xEB: return pc_content_test::befs;
    case 0xFD: return pc_content_test::md;
    // These types pass without a look at the disk and without a message, whereas untested ones are
    // logged and can have their header saved.
    case 0x05: case 0x0F: case 0x85: case 0x65: case 0x83: case 0xBF: return pc_content_test::none;
    default: return pc_content_test::untested;
  }
}

bool boot_candidate(const partition_record* partition) {
  return partition->upart_type != UP_LINSWAP && partition->upart_type != UP_LVM && partition->upart_type != UP_LVM2;
}

// Positions below primary_count primary (the first that may boot, bootable), the rest logical.
void apply_index_rule(partition_list* work, unsigned primary_count = 3) {
  unsigned index = 0;
  bool boot_given = false;
  for (partition_list* node = work; node != nullptr; node = node->next, ++index) {
    partition_record* partition = node->part;
    // With the default of 3, five partitions become three primaries and two logicals, which leaves
    // the fourth MBR slot for the extended partition.
    if (index >= primary_count) {
      partition->status = STATUS_LOGICAL;
    } else if (!boot_given && boot_candidate(partition)) {
      partition->status = STATUS_PRIMARY_BOOT;
      boot_given = true;
    } else {
      partition->status = STATUS_PRIMARY;
    }
  }
}

// Statuses from cylinder alignment: the last run of unaligned partitions becomes logical.
void apply_alignment_rule(const disk_record* disk, partition_list* work, int verbose) {
  unsigned primaries = 0;
  unsigned logical_runs = 0;
  partition_list* last_of_chosen_run = nullptr;
  bool in_run = false;
  for (partition_list* node = work; node != nullptr; node = node->next) {
    if (start_not_cylinder_aligned(disk, node->part)) {
      if (!in_run) ++logical_runs;
      in_run = true;
      // Overwritten at each unaligned partition, so it ends on the last node of the last run, from
      // which the marking loop walks backwards.
      last_of_chosen_run = node;
    } else {
      ++primaries;
      in_run = false;
    }
  }
  if (verbose > 1)
    engine_log_info("\nRes: nbr_prim %u, nbr_log_block %u, vista_partition=%u\n", primaries, logical_runs, 0u);
  // A run of logicals costs one slot, for its extended partition. Past four slots the statuses
  // stay as they were, and the caller's layout check decides what follows.
  if (primaries + logical_runs > 4) return;
  for (partition_list* node = last_of_chosen_run; node != nullptr && start_not_cylinder_aligned(disk, node->part);
       node = node->prev)
    node->part->status = STATUS_LOGICAL;
  bool boot_given = false;
  for (partition_list* node = work; node != nullptr; node = node->next) {
    partition_record* partition = node->part;
    if (partition->status == STATUS_LOGICAL) continue;
    if (!boot_given && boot_candidate(partition)) {
      partition->status = STATUS_PRIMARY_BOOT;
      boot_given = true;
    } else {
      partition->status = STATUS_PRIMARY;
    }
  }
}

bool layout_rejected(const disk_record* disk, const partition_list* work) {
  const partition_scheme* scheme = disk->scheme;
  // A disk without a scheme, or a scheme without a check, accepts any layout.
  return scheme != nullptr && scheme->check_layout != nullptr && scheme->check_layout(work) != 0;
}

}  // namespace

int check_part_i386(disk_record* disk, int verbose, partition_record* partition, int saveheader) {
  const pc_content_test test = test_for_type(partition->type_i386);
  // A result of 0 means only that no test failed; it is also returned for types that have no test.
  if (test == pc_content_test::none) return 0;
  if (test == pc_content_test::untested) {
    if (verbose > 0)
      engine_log_warning("check_part_i386 %u type %02X: no test\n", static_cast<unsigned>(partition->order),
                         partition->type_i386);
    if (saveheader > 0) save_header(disk, partition, verbose);
    return 0;
  }
  const int result = test_pc_contents(test, disk, verbose, partition);
  if (result != 0) {
    engine_log_error("check_part_i386 failed for partition type %02X\n", partition->type_i386);
    text_buffer_add("%s\n", describe_partition(DESCRIBE_ORDER | DESCRIBE_STATUS, disk, partition));
    if (saveheader > 0) save_header(disk, partition, verbose);
  }
  return result;
}

int test_structure_i386(const partition_list* list) {
  unsigned primaries = 0;
  unsigned logical_runs = 0;
  bool bootable_seen = false;
  bool run_open = false;
  for (const partition_list* node = list; node != nullptr; node = node->next) {
    const partition_record* partition = node->part;
    switch (partition->status) {
      // A removed partition does not end a run: logical, removed, logical still counts as one.
      case STATUS_REMOVED: break;
      case STATUS_PRIMARY_BOOT:
        if (bootable_seen) return 1;
        bootable_seen = true;
        [[fallthrough]];
      case STATUS_PRIMARY:
        ++primaries;
        run_open = false;
        break;
      case STATUS_LOGICAL:
        if (!run_open) ++logical_runs;
        run_open = true;
        if (pc_is_extended_type(partition->type_i386)) return 1;
        break;
      // An unexpected status is only logged; it takes no slot and does not reject the list by
      // itself.
      default: engine_log_critical("test_structure_i386: severe error\n");
    }
  }
  // Only one extended partition is possible, so logicals must form a single run. Three primaries
  // and one run fill the four slots; four primaries and a run need five and are rejected.
  if (logical_runs > 1 || logical_runs + primaries > 4) return 1;
  // Runs are counted in the order given, but overlaps are looked for in a sorted copy, so the
  // caller's list is not rearranged.
  partition_list* copy = partition_list_sorted_copy(list);
  const int result = partition_list_overlaps(copy);
  partition_list_free_nodes(copy);
  return result;
}

void prepare_layout_i386(disk_record* disk, partition_list* list, int verbose) {
  bool mib_aligned_seen = false;
  for (partition_list* node = list; node != nullptr; node = node->next) {
    const partition_record* p = node->part;
    node->to_be_removed = p->scheme != nullptr && p->scheme != disk->scheme ? 1 : 0;
    // The mask keeps the low 20 bits, so both values must be multiples of 1 MiB (1048576). One
    // such partition of the right scheme is enough to choose the index rule for the whole list.
    if (node->to_be_removed == 0 && (p->part_offset & 0xFFFFF) == 0 && (p->part_size & 0xFFFFF) == 0)
      mib_aligned_seen = true;
  }
  mark_overlapping_finds(list);
  partition_list* work = nullptr;
  for (partition_list* node = list; node != nullptr; node = node->next) {
    partition_record* p = node->part;
    if (node->to_be_removed != 0) continue;
    int already_listed;
    // The working list has its own nodes but shares the records, so statuses set through it reach
    // the caller's list.
    work = partition_list_insert(work, p, 0, &already_listed);
  }
  if (mib_aligned_seen) {
    apply_index_rule(work);
  } else {
    apply_alignment_rule(disk, work, verbose);
    // Cylinder alignment is only a guess at what was logical; if the result is rejected, the
    // statuses are dealt out again by position.
    if (layout_rejected(disk, work)) apply_index_rule(work);
  }
  // Up to four partitions fit the MBR alone, which also suits partitions packed back to back
  // that leave no sector for a logical's EBR.
  unsigned kept = 0;
  for (const partition_list* node = work; node != nullptr; node = node->next) ++kept;
  if (kept <= PC_ENTRY_COUNT && layout_rejected(disk, work)) apply_index_rule(work, PC_ENTRY_COUNT);
  // Nothing fitted, so every partition still in the working list is marked removed. Those dropped
  // earlier keep the status they came with.
  if (layout_rejected(disk, work))
    for (partition_list* node = work; node != nullptr; node = node->next) node->part->status = STATUS_REMOVED;
  partition_list_free_nodes(work);
}

partition_list* init_part_order_i386(const disk_record*, partition_list* list) {
  u32 primary = 1;
  u32 logical = PC_FIRST_LOGICAL;
  for (partition_list* node = list; node != nullptr; node = node->next) {
    partition_record* partition = node->part;
    switch (partition->status) {
      case STATUS_PRIMARY:
      case STATUS_PRIMARY_BOOT:
      // The extended partition takes a number from the primary series: primary, extended, logical,
      // logical become 1, 2, 5, 6. Numbers follow list order, and a record with any other status
      // keeps its old one.
      case STATUS_EXT: partition->order = primary++; break;
      case STATUS_LOGICAL: partition->order = logical++; break;
      default: engine_log_critical("init_part_order_i386: severe error\n");
    }
  }
  return list;
}
