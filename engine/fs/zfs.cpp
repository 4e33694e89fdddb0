// ZFS: the boot block header 8 KiB into the partition, little-endian.
#include "ondisk/byte_order.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/base/text_util.h"
#include "engine/fs/recogniser_util.h"
#include "engine/fs/type_guids.h"
#include "engine/fs/unix_formats.h"

namespace {

constexpr u64 ZFS_OFFSET = 8192;
constexpr u64 ZFS_MAGIC = 0x000002F5B007B10CULL;

}  // namespace

// A failed read and a wrong magic both give 1. The partition must not be null here, since its
// offset places the read.
int probe_zfs(disk_record* disk, partition_record* partition) {
  recogniser_buffer buffer(512);
  if (!buffer.read(disk, partition->part_offset + ZFS_OFFSET) ||
      verify_zfs_boot_header(disk, buffer.data(), partition, 0) != 0)
    return 1;
  describe_zfs_volume(buffer.data(), partition);
  return 0;
}

int verify_zfs_boot_header(disk_record* disk, const u8* b, partition_record* partition, int dump) {
  if (le64(b) != ZFS_MAGIC) return 1;
  if (dump != 0) {
    log_found_at(disk, partition, "\nZFS magic value at %u/%u/%u\n");
    engine_log_hex_dump(b, 512);
  }
  // A null partition is allowed, so a bare buffer can be checked; otherwise only the type is
  // recorded.
  if (partition != nullptr) partition->upart_type = UP_ZFS;
  return 0;
}

void describe_zfs_volume(const u8* b, partition_record* partition) {
  // Only the low 32 bits of the version are shown; the outer cast matches %lu, whose width differs
  // between platforms.
  format_text(partition->info_text, sizeof partition->info_text, "ZFS %lu (Data size unknown)",
              static_cast<unsigned long>(static_cast<u32>(le64(b + 8))));
}

// Does not check the magic or set upart_type, so verify_zfs_boot_header must have accepted the
// block first.
int build_zfs_partition(const u8* b, partition_record* partition, int verbose) {
  describe_zfs_volume(b, partition);
  set_type_numbers(partition, 0x83, 0x83, 0x83);
  copy_guid(guid_solaris_usr, partition->type_guid);
  // The header's size is taken as bytes, without scaling: 1 << 30 gives a 1 GiB partition.
  partition->part_size = le64(b + 16);
  partition->blocksize = 0;
  partition->boot_origin_offset = 0;
  partition->boot_offset = 0;
  if (verbose > 0) engine_log_info("\n");
  return 0;
}
