/*
 * Reads a Humax partition table into a partition list and offers the format to the engine through
 * scheme_humax. The reader checks the signature, turns each used entry into a primary partition
 * and inserts it in the list. The numbering and layout functions work on such a list and log any
 * status they do not expect.
 */
#include "ondisk/byte_order.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/humax_table.h"
#include "engine/disk/tables/partition_description.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"

namespace {

u32 get_type_humax(const partition_record* partition) { return partition->type_humax; }

const char* type_name_humax(const partition_record*) { return "Partition"; }

}  // namespace

partition_list* read_table_humax(disk_record* disk, int, int) {
  text_buffer_reset();
  // The signature lies just after the first 512 bytes, so two of them are read.
  u8 table[HUMAX_READ_SIZE];
  // A short read counts as a failure too, since the signature and entries need the full
  // HUMAX_READ_SIZE bytes.
  if (disk->read_at(disk, table, HUMAX_READ_SIZE, 0) != static_cast<int>(HUMAX_READ_SIZE)) {
    text_buffer_add("\nPartition: Read error\n");
    return nullptr;
  }
  engine_log_hex_dump(table, 512);
  if (table[HUMAX_SIGNATURE_OFFSET] != 0xAA || table[HUMAX_SIGNATURE_OFFSET + 1] != 0x55) {
    text_buffer_add("Bad HUMAX partition\n");
    return nullptr;
  }
  partition_list* list = nullptr;
  for (u32 i = 0; i < HUMAX_ENTRY_COUNT; ++i) {
    const u32 sectors = le32(table + HUMAX_SIZE_OFFSET + HUMAX_ENTRY_STRIDE * i);
    // A zero size marks an unused slot. Skipping it leaves a gap in the numbers: entries 0 and 2
    // get orders 1 and 3.
    if (sectors == 0) continue;
    partition_record* partition = create_partition_record(&scheme_humax);
    partition->order = i + 1;
    partition->type_humax = 1;
    // The start is widened to 64 bits before the multiplication, because sector 0x800000 times 512
    // is already 0x100000000 and would not fit in 32 bits.
    partition->part_offset = static_cast<u64>(le32(table + HUMAX_START_OFFSET + HUMAX_ENTRY_STRIDE * i)) *
                             disk->sector_size;
    partition->part_size = static_cast<u64>(sectors) * disk->sector_size;
    partition->status = STATUS_PRIMARY;
    text_buffer_add("%s\n", describe_partition(DESCRIBE_ORDER | DESCRIBE_STATUS, disk, partition));
    int already_listed;
    list = partition_list_insert(list, partition, 0, &already_listed);
    // The list did not take the record, so it still belongs to this loop and has to be freed here.
    if (already_listed) engine_free(partition);
  }
  return list;
}

partition_list* init_part_order_humax(const disk_record*, partition_list* list) {
  u32 order = 0;
  for (partition_list* node = list; node != nullptr; node = node->next) {
    if (node->part->status == STATUS_PRIMARY)
      node->part->order = order++;
    else
      engine_log_critical("init_part_order_humax: severe error\n");
  }
  return list;
}

// Returns non-zero for a layout that cannot be used: more primaries than the table has slots, or
// an overlap. Removed partitions take no slot, and an unexpected status is logged without failing
// the test.
int test_structure_humax(const partition_list* list) {
  unsigned primaries = 0;
  for (const partition_list* node = list; node != nullptr; node = node->next) {
    if (node->part->status == STATUS_REMOVED) continue;
    if (node->part->status == STATUS_PRIMARY)
      ++primaries;
    else
      engine_log_critical("test_structure_humax: severe error\n");
  }
  if (primaries > HUMAX_ENTRY_COUNT) return 1;
  return check_layout_no_overlap(list);
}

const partition_scheme scheme_humax = {
    "Humax",
    "partition_humax",
    "                P=Primary  D=Deleted",
    read_table_humax,
    write_table_unsupported,
    init_part_order_humax,
    nullptr,  // guess_geometry
    nullptr,  // check_partition: Humax partitions are never content-checked
    nullptr,  // write_boot_code
    toggle_primary_status,
    toggle_primary_status,
    test_structure_humax,
    get_type_humax,
    nullptr,  // set_type
    prepare_layout_simple,
    nullptr,  // erase_table
    type_name_humax,
    nullptr,  // is_type_known
};
