// Whether a partition is FAT, by its content kind or by its PC partition type.
#include <algorithm>
#include <initializer_list>

#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/fs/fat.h"

namespace {

// The scheme is compared by address and checked first: under another scheme type_i386 is ignored,
// whatever it holds, and the answer is false.
bool pc_type_in(const partition_record* partition, std::initializer_list<u32> types) {
  return partition->scheme == &scheme_i386 &&
         std::find(types.begin(), types.end(), partition->type_i386) != types.end();
}

}  // namespace

int partition_type_is_fat12(const partition_record* partition) { return pc_type_in(partition, {0x01, 0x11}); }

// The last three values are the first three plus 0x10, the hidden forms of the same types; the
// FAT12 and FAT32 lists are paired in the same way.
int partition_type_is_fat16(const partition_record* partition) {
  return pc_type_in(partition, {0x04, 0x06, 0x0E, 0x14, 0x16, 0x1E});
}

int partition_type_is_fat32(const partition_record* partition) {
  return pc_type_in(partition, {0x0B, 0x0C, 0x1B, 0x1C});
}

int partition_type_is_fat(const partition_record* partition) {
  return partition_type_is_fat12(partition) || partition_type_is_fat16(partition) ||
                 partition_type_is_fat32(partition)
             ? 1
             : 0;
}

// Either sign is enough, and they may disagree: content UP_FAT32 with PC type 0x01 makes both this
// and partition_is_fat32 return 1. Callers that test the kinds in turn therefore depend on their
// order.
int partition_is_fat12(const partition_record* partition) {
  return partition->upart_type == UP_FAT12 || partition_type_is_fat12(partition) ? 1 : 0;
}

int partition_is_fat16(const partition_record* partition) {
  return partition->upart_type == UP_FAT16 || partition_type_is_fat16(partition) ? 1 : 0;
}

int partition_is_fat32(const partition_record* partition) {
  return partition->upart_type == UP_FAT32 || partition_type_is_fat32(partition) ? 1 : 0;
}

int partition_is_fat(const partition_record* partition) {
  return partition_is_fat12(partition) || partition_is_fat16(partition) || partition_is_fat32(partition) ? 1 : 0;
}
