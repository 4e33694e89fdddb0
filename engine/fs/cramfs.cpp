// cramfs: the superblock at the start, or 512 bytes in after a boot pad.
#include "ondisk/byte_order.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/base/text_util.h"
#include "engine/fs/linux_formats.h"
#include "engine/fs/recogniser_util.h"
#include "engine/fs/type_guids.h"

namespace {

constexpr u32 CRAMFS_MAGIC = 0x28CD3D45;

// The bytes read stay in the caller's buffer, so after a match it holds the superblock itself.
bool cramfs_at(disk_record* disk, const recogniser_buffer& buffer, u64 offset) {
  return buffer.read(disk, offset) && le32(buffer.data()) == CRAMFS_MAGIC;
}

}  // namespace

int probe_cramfs(disk_record* disk, partition_record* partition, int verbose) {
  recogniser_buffer buffer(512);
  // The padded position is tried first, and the second read happens only if that fails. Whichever
  // test succeeds ran last, so the buffer holds the matching superblock for the calls below.
  if (!cramfs_at(disk, buffer, partition->part_offset + 512) && !cramfs_at(disk, buffer, partition->part_offset))
    return 1;
  // This must precede the description, which empties the info text and returns 1 unless the kind
  // is already UP_CRAMFS.
  verify_cramfs_superblock(disk, buffer.data(), partition, verbose, 0);
  describe_cramfs_volume(partition, buffer.data());
  return 0;
}

// The magic is the caller's test; this only records the kind.
int verify_cramfs_superblock(disk_record* disk, const u8*, partition_record* partition, int verbose, int) {
  partition->upart_type = UP_CRAMFS;
  if (verbose > 0) log_found_at(disk, partition, "\ncramfs Marker at %u/%u/%u\n");
  return 0;
}

int describe_cramfs_volume(partition_record* partition, const u8* b) {
  copy_text_field(reinterpret_cast<const char*>(b + 48), partition->volume_label, 16);
  if (partition->upart_type != UP_CRAMFS) {
    partition->info_text[0] = '\0';
    return 1;
  }
  format_text(partition->info_text, sizeof partition->info_text, "cramfs");
  return 0;
}

int recover_cramfs(int dump, partition_record* partition, const u8* b, int verbose) {
  if (verbose > 0 || dump != 0) {
    engine_log_trace("\nrecover_cramfs\n");
    if (dump != 0) engine_log_hex_dump(b, 512);
  }
  // The size field already counts bytes, so it is not scaled by a sector size. Neither the magic
  // nor the kind is handled here: the caller has to have set upart_type for the description to be
  // filled in.
  partition->part_size = le32(b + 4);
  set_type_numbers(partition, 0x83, 0x83, 0x83);
  copy_guid(guid_basic_data, partition->type_guid);
  describe_cramfs_volume(partition, b);
  return 0;
}
