/*
 * Binds the PC partition-table functions to the engine's scheme interface as scheme_i386. The
 * local functions forward the geometry guess, step a partition's status forwards or backwards, and
 * read, set and name the type held in type_i386.
 */
#include "engine/disk/device/disk_record.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/disk/tables/pc_table.h"

namespace {

void guess_geometry_i386(const u8* first_sector, int verbose, disk_geometry* geometry) {
  get_geometry_from_i386mbr(first_sector, verbose, geometry);
}

// Steps from removed to primary to bootable and back to removed, with logical after bootable only
// when the start is not cylinder aligned. The default case handles primary.
void next_status_i386(const disk_record* disk, partition_record* partition) {
  switch (partition->status) {
    case STATUS_REMOVED: partition->status = STATUS_PRIMARY; break;
    case STATUS_PRIMARY_BOOT:
      partition->status = start_not_cylinder_aligned(disk, partition) ? STATUS_LOGICAL : STATUS_REMOVED;
      break;
    case STATUS_LOGICAL: partition->status = STATUS_REMOVED; break;
    default: partition->status = STATUS_PRIMARY_BOOT; break;
  }
}

// Walks the cycle of next_status_i386 in reverse, so the alignment test sits on the step out of
// removed. A change to one function needs the matching change in the other.
void previous_status_i386(const disk_record* disk, partition_record* partition) {
  switch (partition->status) {
    case STATUS_REMOVED:
      partition->status = start_not_cylinder_aligned(disk, partition) ? STATUS_LOGICAL : STATUS_PRIMARY_BOOT;
      break;
    case STATUS_PRIMARY_BOOT: partition->status = STATUS_PRIMARY; break;
    case STATUS_LOGICAL: partition->status = STATUS_PRIMARY_BOOT; break;
    default: partition->status = STATUS_REMOVED; break;
  }
}

u32 get_type_i386(const partition_record* partition) { return partition->type_i386; }

int set_type_i386(partition_record* partition, u32 value) {
  // Refused values return 1 and leave the old type in place. Extended types are refused because
  // such an entry is a container for logical partitions, not a partition with contents.
  if (value == 0 || value > 255 || pc_is_extended_type(value)) return 1;
  partition->type_i386 = value;
  return 0;
}

const char* type_name_i386(const partition_record* partition) { return pc_type_name(partition->type_i386); }

int is_type_known_i386(const partition_record* partition) {
  return partition->type_i386 != 0 && partition->type_i386 != 0xFF ? 1 : 0;
}

}  // namespace

const partition_scheme scheme_i386 = {
    "Intel",
    "partition_i386",
    "*=Primary bootable  P=Primary  L=Logical  E=Extended  D=Deleted",
    read_table_i386,
    write_table_i386,
    init_part_order_i386,
    guess_geometry_i386,
    check_part_i386,
    write_boot_code_i386,
    previous_status_i386,
    next_status_i386,
    test_structure_i386,
    get_type_i386,
    set_type_i386,
    prepare_layout_i386,
    erase_table_i386,
    type_name_i386,
    is_type_known_i386,
};
