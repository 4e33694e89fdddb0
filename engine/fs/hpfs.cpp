// OS/2 HPFS: the boot sector at the start.
#include <cstring>

#include "ondisk/byte_order.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_description.h"
#include "engine/disk/tables/partition_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/fs/other_formats.h"
#include "engine/fs/recogniser_util.h"
#include "engine/fs/type_guids.h"

int check_HPFS(partition_record* partition, disk_record* disk, int verbose) {
  recogniser_buffer buffer(boot_sector_bytes(disk));
  // A failed read is reported in both the text buffer and the log, while a sector that is not
  // recognised is logged just when verbose.
  if (!buffer.read(disk, partition->part_offset)) {
    text_buffer_add("check_HPFS: Read error\n");
    engine_log_error("check_HPFS: Read error\n");
    return 1;
  }
  if (test_HPFS(disk, buffer.data(), partition, verbose) != 0) {
    if (verbose > 0) {
      engine_log_info("\n\ntest_HPFS()\n");
      engine_log_partition(disk, partition);
    }
    return 1;
  }
  return 0;
}

int test_HPFS(disk_record* disk, const u8* b, partition_record* partition, int verbose) {
  if (le16(b + 510) != 0xAA55 || std::memcmp(b + 3, "IBM", 3) != 0) return 1;
  if (verbose != 0) log_found_at(disk, partition, "\nHPFS maybe at %u/%u/%u\n");
  // The 16-bit count is used unless it is zero, and then the 32-bit one is. With 0 and 409600 and
  // 512-byte sectors the size comes to 209715200.
  const u32 sectors = le16(b + 19) != 0 ? le16(b + 19) : le32(b + 32);
  // The size is set here because build_hpfs_partition gets no buffer: it has to be given the
  // record this test filled. check_HPFS passes on its caller's record, so a match there replaces
  // part_size too.
  partition->part_size = static_cast<u64>(sectors) * le16(b + 11);
  partition->upart_type = UP_HPFS;
  return 0;
}

int build_hpfs_partition(partition_record* partition) {
  copy_guid(guid_apple_hfsplus, partition->type_guid);
  partition->type_i386 = 0x07;
  partition->volume_label[0] = '\0';
  partition->info_text[0] = '\0';
  return 0;
}
