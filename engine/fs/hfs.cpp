// Apple HFS: the master directory block 1 KiB in, its backup 1 KiB before the volume's end.
#include <cstring>

#include "ondisk/byte_order.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/base/text_util.h"
#include "engine/fs/other_formats.h"
#include "engine/fs/recogniser_util.h"
#include "engine/fs/type_guids.h"

namespace {

constexpr u64 HFS_MDB_OFFSET = 1024;
constexpr u64 HFS_MAX_VOLUME = 0x20040000000ULL;  // 2 TiB + 1 GiB
constexpr unsigned HFS_MAX_LABEL = 27;

u32 allocation_blocks(const u8* b) { return be16(b + 18); }
u32 block_size(const u8* b) { return be32(b + 20); }
// Bytes from the volume's start to the end of its last allocation block.
u64 volume_body(const u8* b) {
  // The product is widened to 64 bits before multiplying. With 1000 blocks of 4096 bytes and a
  // first block at sector 5 it gives 4096000 + 2560 = 4098560.
  return static_cast<u64>(allocation_blocks(b)) * block_size(b) + static_cast<u64>(be16(b + 28)) * 512;
}

}  // namespace

int probe_hfs(partition_record* partition, disk_record* disk, int verbose) {
  recogniser_buffer buffer(512);
  if (!buffer.read(disk, partition->part_offset + HFS_MDB_OFFSET) ||
      verify_hfs_mdb(disk, buffer.data(), partition, verbose, 0) != 0)
    return 1;
  describe_hfs_volume(buffer.data(), partition);
  return 0;
}

int verify_hfs_mdb(disk_record* disk, const u8* b, partition_record* partition, int verbose, int dump) {
  // Beyond the signature, the block size must be a power of two from 512 up, and the free count
  // may not exceed a non-zero total. The added 1 KiB is the room at the end that holds the backup,
  // so the limit applies to the whole volume.
  if (be16(b) != 0x4244 || block_size(b) < 512 || !is_power_of_two(block_size(b)) || allocation_blocks(b) == 0 ||
      be16(b + 34) > allocation_blocks(b) || volume_body(b) + HFS_MDB_OFFSET > HFS_MAX_VOLUME)
    return 1;
  if (verbose > 0 || dump != 0) log_found_at(disk, partition, "\nHFS magic value at %u/%u/%u\n");
  if (dump != 0) engine_log_hex_dump(b, 512);
  if (verbose > 1) {
    engine_log_info("drNmAlBlks %u\n", allocation_blocks(b));
    engine_log_info("drAlBlkSiz %u\n", block_size(b));
    engine_log_info("drAlBlSt %u\n", be16(b + 28));
    engine_log_info("drFreeBks %u\n", be16(b + 34));
  }
  partition->upart_type = UP_HFS;
  return 0;
}

void describe_hfs_volume(const u8* b, partition_record* partition) {
  partition->blocksize = block_size(b);
  format_text(partition->info_text, sizeof partition->info_text, "HFS blocksize=%u", partition->blocksize);
  // The byte at 36 is the length of the name, and the text after it has no terminator. A damaged
  // length of 200 is cut to 27, the most an HFS name field can hold.
  const unsigned length = b[36] < HFS_MAX_LABEL ? b[36] : HFS_MAX_LABEL;
  std::memcpy(partition->volume_label, b + 37, length);
  partition->volume_label[length] = '\0';
}

// Expects a block that verify_hfs_mdb has accepted: the fields are not checked again here, and
// upart_type is left as it stands.
int build_hfs_partition(partition_record* partition, disk_record* disk, const u8* b, int verbose, int backup) {
  const u64 body = volume_body(b);
  const u64 size = body + HFS_MDB_OFFSET;
  partition->boot_origin_offset = HFS_MDB_OFFSET;
  partition->boot_size = 512;
  if (backup > 0) {
    // The copy at hand is the volume's backup block: its start lies size - 2 sectors before it.
    if (partition->part_offset + 2 * disk->sector_size < size) return 1;
    // With 512-byte sectors, a size of 4099584 and the backup found at 10000000, the volume ends
    // at 10001024 and starts at 5901440; body, 4098560, leads from there to the backup. The check
    // above has to come first, as the unsigned subtraction would otherwise wrap.
    partition->boot_offset = body;
    partition->part_offset = partition->part_offset + 2 * disk->sector_size - size;
  }
  partition->part_size = size;
  describe_hfs_volume(b, partition);
  copy_guid(guid_apple_hfsplus, partition->type_guid);
  partition->type_i386 = 0xAF;
  partition->type_mac = 0xAF;
  if (verbose > 0)
    engine_log_info("part_size %lu\n", static_cast<unsigned long>(partition->part_size / disk->sector_size));
  return 0;
}
