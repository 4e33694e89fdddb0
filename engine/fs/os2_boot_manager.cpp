// The OS/2 boot manager's partition: a one-cylinder partition with a FAT-like boot sector.
#include <cstring>

#include "ondisk/byte_order.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_description.h"
#include "engine/disk/tables/partition_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/fs/fat.h"
#include "engine/fs/recogniser_util.h"

// Recognises the boot manager from one boot sector of at least 512 bytes: the 0xAA55 mark at 510
// and the padded "FAT" name at 54 must both be there, or the record stays as it was. check_OS2MB
// reads that sector from the partition's start and passes it here, counting a failed read as not
// recognised.
int test_OS2MB(disk_record* disk, const u8* buffer, partition_record* partition, int verbose, int dump) {
  if (le16(buffer + 510) != 0xAA55 || std::memcmp(buffer + 54, "FAT     ", 8) != 0) return 1;
  if (verbose != 0 || dump != 0) log_found_at(disk, partition, "OS2MB at %u/%u/%u\n");
  if (dump != 0) engine_log_hex_dump(buffer, 512);
  partition->upart_type = UP_OS2MB;
  return 0;
}

int check_OS2MB(int verbose, disk_record* disk, partition_record* partition) {
  recogniser_buffer buffer(boot_sector_bytes(disk));
  if (!buffer.read(disk, partition->part_offset)) {
    text_buffer_add("check_OS2MB: Read error\n");
    engine_log_error("check_OS2MB: Read error\n");
    return 1;
  }
  if (test_OS2MB(disk, buffer.data(), partition, verbose, 0) != 0) {
    if (verbose > 0) {
      engine_log_info("\n\ntest_OS2MB()\n");
      engine_log_partition(disk, partition);
    }
    return 1;
  }
  return 0;
}

int build_os2mb_partition(disk_record* disk, partition_record* partition) {
  // The size comes from the disk's geometry, not from the boot sector: with 512-byte sectors, 63
  // per track and 255 heads it is 8225280 bytes.
  partition->part_size =
      static_cast<u64>(disk->sector_size) * disk->geometry.sectors_per_track * disk->geometry.heads;
  partition->type_i386 = 0x0A;
  partition->volume_label[0] = '\0';
  partition->info_text[0] = '\0';
  return 0;
}
