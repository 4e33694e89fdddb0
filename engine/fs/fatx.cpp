// XBox FATX: the header at the partition's start.
#include <cstring>

#include "ondisk/byte_order.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/base/text_util.h"
#include "engine/fs/other_formats.h"
#include "engine/fs/recogniser_util.h"

namespace {

// Clears the label so that one left by an earlier recogniser does not stay with the new kind.
void describe_fatx(partition_record* partition) {
  partition->upart_type = UP_FATX;
  partition->volume_label[0] = '\0';
  format_text(partition->info_text, sizeof partition->info_text, "FATX");
}

}  // namespace

// A failed read and a wrong magic both give 1, and the record is then left unchanged.
int probe_fatx(partition_record* partition, disk_record* disk) {
  recogniser_buffer buffer(4096);
  if (!buffer.read(disk, partition->part_offset) || std::memcmp(buffer.data(), "FATX", 4) != 0) return 1;
  describe_fatx(partition);
  return 0;
}

// Needs at least 12 readable bytes at b. The count at offset 8 is widened before multiplying:
// 0x800000 sectors make 4 GiB, which would wrap to 0 in 32 bits.
int build_fatx_partition(partition_record* partition, const u8* b) {
  if (std::memcmp(b, "FATX", 4) != 0) return 1;
  describe_fatx(partition);
  partition->type_xbox = 1;
  partition->part_size = static_cast<u64>(le32(b + 8)) * 512;
  return 0;
}
