// System V release 4 file system: the superblock 512 bytes in, in either byte order.
#include "ondisk/byte_order.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/base/text_util.h"
#include "engine/fs/recogniser_util.h"
#include "engine/fs/unix_formats.h"

namespace {

constexpr u32 SYSV4_MAGIC = 0xFD187E20;
// Block-size codes give 512 << (code - 1): 1 to 8 covers 512 bytes to 64 KiB.
constexpr u32 MAX_BLOCK_CODE = 8;

}  // namespace

// Returns 0 when the superblock is recognised, 1 when the read fails or the magic differs. Only
// the type and the texts are set here; the size is worked out in recover_sysv4.
int probe_sysv4(disk_record* disk, partition_record* partition, int verbose) {
  recogniser_buffer buffer(512);
  if (!buffer.read(disk, partition->part_offset + 512) ||
      verify_sysv4_superblock(disk, buffer.data(), partition, verbose) != 0)
    return 1;
  describe_sysv4_volume(partition, buffer.data());
  return 0;
}

int verify_sysv4_superblock(disk_record* disk, const u8* b, partition_record* partition, int verbose) {
  // The magic is tried in both byte orders, but which one matched is not recorded, so
  // recover_sysv4 has to test it again before it reads a number.
  if (le32(b + 504) != SYSV4_MAGIC && be32(b + 504) != SYSV4_MAGIC) return 1;
  partition->upart_type = UP_SYSV4;
  if (verbose > 0) log_found_at(disk, partition, "\nSYSV4 Marker at %u/%u/%u\n");
  return 0;
}

void describe_sysv4_volume(partition_record* partition, const u8* b) {
  format_text(partition->info_text, sizeof partition->info_text, "SysV4");
  copy_text_field(reinterpret_cast<const char*>(b + 438), partition->volume_label, 6);
}

int recover_sysv4(int verbose, disk_record* disk, const u8* b, partition_record* partition, int dump) {
  if (verify_sysv4_superblock(disk, b, partition, verbose) != 0) return 1;
  if (verbose > 0 || dump != 0) {
    engine_log_info("\nrecover_sysv4\n");
    if (dump != 0) engine_log_hex_dump(b, 512);
  }
  const bool big = be32(b + 504) == SYSV4_MAGIC;
  const u32 code = big ? be32(b + 508) : le32(b + 508);
  // The range check must come before the shift: a code of 0 would wrap code - 1 to 4294967295. A
  // refusal here leaves part_size as it was, though upart_type is already set.
  if (code < 1 || code > MAX_BLOCK_CODE) return 1;
  // Code 2 gives 512 << 1 = 1024 bytes; with 20000 blocks at offset 4 the partition is 20480000
  // bytes.
  const u64 block_size = u64{512} << (code - 1);
  partition->part_size = block_size * (big ? be32(b + 4) : le32(b + 4));
  describe_sysv4_volume(partition, b);
  partition->type_i386 = 0x63;
  return 0;
}
