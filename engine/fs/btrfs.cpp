// btrfs: the primary superblock 64 KiB in (mirror copies carry their own position).
#include <cstring>

#include "ondisk/byte_order.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/base/text_util.h"
#include "engine/fs/linux_formats.h"
#include "engine/fs/recogniser_util.h"
#include "engine/fs/type_guids.h"

namespace {

constexpr u64 BTRFS_OFFSET = 65536;
constexpr u32 BTRFS_SUPERBLOCK_BYTES = 4096;

u32 device_sector_size(const u8* b) { return le32(b + 233); }

}  // namespace

int probe_btrfs(disk_record* disk, partition_record* partition, int verbose) {
  recogniser_buffer buffer(BTRFS_SUPERBLOCK_BYTES);
  // The label and block size are taken from the buffer only after the magic has matched, so a
  // failed probe leaves the description as it was.
  if (!buffer.read(disk, partition->part_offset + BTRFS_OFFSET) ||
      verify_btrfs_superblock(disk, buffer.data(), partition, verbose, 0) != 0)
    return 1;
  describe_btrfs_volume(partition, buffer.data());
  return 0;
}

int verify_btrfs_superblock(disk_record*, const u8* b, partition_record* partition, int, int) {
  // A zero sector size is refused along with a wrong magic, because this value becomes the
  // partition's blocksize.
  if (std::memcmp(b + 64, "_BHRfS_M", 8) != 0 || device_sector_size(b) == 0) return 1;
  partition->upart_type = UP_BTRFS;
  return 0;
}

void describe_btrfs_volume(partition_record* partition, const u8* b) {
  partition->blocksize = device_sector_size(b);
  copy_text_field(reinterpret_cast<const char*>(b + 299), partition->volume_label, 256);
  // The returned length is where the backup note is appended, so both parts share one buffer. A
  // mirror copy written for 64 MiB holds 67108864 in its position field, which differs from 65536
  // and adds the note.
  const int used = format_text(partition->info_text, sizeof partition->info_text, "btrfs blocksize=%u",
                               partition->blocksize);
  // The position is counted from the volume's start: only a mirror copy lies elsewhere than 64 KiB.
  if (le64(b + 48) != BTRFS_OFFSET)
    format_text(partition->info_text + used, sizeof partition->info_text - used, " Backup superblock");
}

int recover_btrfs(disk_record* disk, const u8* b, partition_record* partition, int verbose, int dump) {
  if (verify_btrfs_superblock(disk, b, partition, verbose, dump) != 0) return 1;
  if (dump != 0) {
    log_found_at(disk, partition, "\nbtrfs magic value at %u/%u/%u\n");
    engine_log_hex_dump(b, BTRFS_SUPERBLOCK_BYTES);
  }
  describe_btrfs_volume(partition, b);
  copy_guid(guid_basic_data, partition->type_guid);
  set_type_numbers(partition, 0x83, 0x83, 0x83);
  // This is the size in bytes of the one device the superblock lies on, from its device item, not
  // the total of a filesystem that may span several devices.
  partition->part_size = le64(b + 209);
  // The filesystem's 16-byte id is copied in its on-disk byte order to serve as the partition's
  // unique id.
  std::memcpy(partition->unique_guid, b + 32, 16);
  partition->boot_origin_offset = BTRFS_OFFSET;
  partition->boot_size = BTRFS_SUPERBLOCK_BYTES;
  if (verbose > 0) {
    engine_log_info("\n");
    engine_log_info("recover_btrfs: part_size %lu\n",
                    static_cast<unsigned long>(partition->part_size / disk->sector_size));
  }
  return 0;
}
