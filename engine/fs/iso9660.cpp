// ISO 9660: the primary volume descriptor 32 KiB in; sizes are stored both-endian.
#include <cstring>

#include "ondisk/byte_order.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/base/text_util.h"
#include "engine/fs/other_formats.h"
#include "engine/fs/recogniser_util.h"

namespace {

constexpr u64 DESCRIPTOR_OFFSET = 32768;

// True when both copies of the volume size and of the block size agree.
bool sizes_agree(const u8* b) { return le32(b + 80) == be32(b + 84) && le16(b + 128) == be16(b + 130); }

}  // namespace

int verify_iso9660_descriptor(const u8* b, partition_record* partition) {
  // Other descriptor types carry "CD001" as well, so the type byte has to be 1, the primary
  // descriptor, before the fields below mean anything.
  if (b[0] != 1 || std::memcmp(b + 1, "CD001", 5) != 0) return 1;
  partition->upart_type = UP_ISO;
  return 0;
}

int probe_iso9660(disk_record* disk, partition_record* partition) {
  recogniser_buffer buffer(2048);
  if (!buffer.read(disk, partition->part_offset + DESCRIPTOR_OFFSET) ||
      verify_iso9660_descriptor(buffer.data(), partition) != 0)
    return 1;
  describe_iso9660_volume(buffer.data(), partition);
  return 0;
}

void describe_iso9660_volume(const u8* b, partition_record* partition) {
  copy_volume_label(reinterpret_cast<const char*>(b + 40), partition, 32);
  // If the little-endian and big-endian copies differ, neither is used: blocksize keeps its old
  // value and the text names no size.
  if (sizes_agree(b)) {
    partition->blocksize = le16(b + 128);
    format_text(partition->info_text, sizeof partition->info_text, "ISO9660 blocksize=%u", partition->blocksize);
  } else {
    format_text(partition->info_text, sizeof partition->info_text, "ISO");
  }
}

int recognise_iso9660(const u8* b, partition_record* partition) {
  if (verify_iso9660_descriptor(b, partition) != 0) return 1;
  describe_iso9660_volume(b, partition);
  // 350000 blocks of 2048 bytes make 716800000. The cast matters from 2097152 such blocks on,
  // where the product reaches 4 GiB. If the copies differ, part_size is left alone and the volume
  // still counts as recognised.
  if (sizes_agree(b)) partition->part_size = static_cast<u64>(le32(b + 80)) * le16(b + 128);
  return 0;
}
