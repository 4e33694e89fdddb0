/*
 * Recognises an Xbox disk by its signature and builds the partition list from a fixed array of
 * start offsets, since sizes and starts are not read from the disk. Each partition's size follows
 * from the next start or the end of the disk, and its contents are then checked for a FATX
 * signature. The result reaches the engine through scheme_xbox, whose write slot is
 * write_table_unsupported.
 */
#include <cstring>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/header_file.h"
#include "engine/disk/tables/partition_contents.h"
#include "engine/disk/tables/partition_description.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/disk/tables/xbox_table.h"

namespace {

// The reader numbers partitions by their slot in the fixed array, so the list is returned with
// those numbers unchanged.
partition_list* number_partitions_xbox(const disk_record*, partition_list* list) { return list; }

u32 get_type_xbox(const partition_record* partition) { return partition->type_xbox; }

// Accepts 1 to 255. Other values return 1 and leave the type as it was.
int set_type_xbox(partition_record* partition, u32 value) {
  if (value == 0 || value > 255) return 1;
  partition->type_xbox = value;
  return 0;
}

// Types from 2 upwards have no name and give null, so a caller must be ready for that.
const char* type_name_xbox(const partition_record* partition) {
  switch (partition->type_xbox) {
    case 0: return "Unknown";
    case 1: return "FATX";
    default: return nullptr;
  }
}

int is_type_known_xbox(const partition_record* partition) { return partition->type_xbox != 0 ? 1 : 0; }

}  // namespace

partition_list* read_table_xbox(disk_record* disk, int verbose, int saveheader) {
  text_buffer_reset();
  u8 start[XBOX_READ_SIZE];
  if (disk->read_at(disk, start, XBOX_READ_SIZE, 0) != static_cast<int>(XBOX_READ_SIZE)) return nullptr;
  if (std::memcmp(start + XBOX_SIGNATURE_OFFSET, "BRFR", 4) != 0) {
    text_buffer_add("\nBad XBOX partition, invalid signature\n");
    return nullptr;
  }
  partition_list* list = nullptr;
  for (u32 i = 0; i < XBOX_PARTITION_COUNT; ++i) {
    const u64 offset = xbox_partition_starts[i];
    // A start at or past the end of the disk has no partition on this disk. The loop goes on with
    // i, so orders stay tied to the slots.
    if (offset >= disk->disk_size) continue;
    partition_record* partition = create_partition_record(&scheme_xbox);
    partition->type_xbox = 1;
    partition->part_offset = offset;
    partition->order = i + 1;
    partition->status = STATUS_PRIMARY;
    // The partition ends at the next start if that lies on the disk, otherwise at the end of the
    // disk. With starts 1000 and 5000 on a disk of 4000 bytes, the first gets 3000 bytes and the
    // second is skipped. The subtraction relies on the starts being in rising order.
    const bool next_on_disk = i + 1 < XBOX_PARTITION_COUNT && xbox_partition_starts[i + 1] < disk->disk_size;
    partition->part_size = (next_on_disk ? xbox_partition_starts[i + 1] : disk->disk_size) - offset;
    // The result is not used: a failed check adds its messages to the text buffer, but the
    // partition stays in the list.
    check_part_xbox(disk, verbose, partition, saveheader);
    text_buffer_add("%s\n", describe_partition(DESCRIBE_ORDER | DESCRIBE_STATUS, disk, partition));
    int already_listed;
    list = partition_list_insert(list, partition, 0, &already_listed);
    if (already_listed) engine_free(partition);
  }
  return list;
}

// Returns 0 when the contents pass or when the type is not 1 and there is nothing to test. On
// failure it reports the partition, saves its header if saveheader is positive, and passes on the
// non-zero result.
int check_part_xbox(disk_record* disk, int verbose, partition_record* partition, int saveheader) {
  if (partition->type_xbox != 1) {
    if (verbose > 0)
      engine_log_info("check_part_xbox %u type %02X: no test\n", static_cast<unsigned>(partition->order),
                      partition->type_xbox);
    return 0;
  }
  const int result = test_xbox_contents(disk, partition);
  if (result != 0) {
    text_buffer_add("Invalid FATX signature\n");
    engine_log_error("check_part_xbox failed for partition type %02X\n", partition->type_xbox);
    text_buffer_add("%s\n", describe_partition(DESCRIBE_ORDER | DESCRIBE_STATUS, disk, partition));
    if (saveheader > 0) save_header(disk, partition, verbose);
  }
  return result;
}

const partition_scheme scheme_xbox = {
    "XBox",
    "partition_xbox",
    "                P=Primary  D=Deleted",
    read_table_xbox,
    write_table_unsupported,
    number_partitions_xbox,
    nullptr,  // guess_geometry
    check_part_xbox,
    nullptr,  // write_boot_code
    toggle_primary_status,
    toggle_primary_status,
    check_layout_no_overlap,
    get_type_xbox,
    set_type_xbox,
    prepare_layout_simple,
    nullptr,  // erase_table
    type_name_xbox,
    is_type_known_xbox,
};
