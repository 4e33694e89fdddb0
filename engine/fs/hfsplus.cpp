// Apple HFS+ and HFSX: the volume header 1 KiB in, its backup 1 KiB before the volume's end.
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

constexpr u64 HEADER_OFFSET = 1024;

u32 block_size(const u8* b) { return be32(b + 40); }
u32 total_blocks(const u8* b) { return be32(b + 44); }

}  // namespace

int probe_hfsplus(disk_record* disk, partition_record* partition, int verbose) {
  recogniser_buffer buffer(512);
  if (!buffer.read(disk, partition->part_offset + HEADER_OFFSET) ||
      verify_hfsplus_header(partition, disk, buffer.data(), verbose, 0) != 0)
    return 1;
  describe_hfsplus_volume(partition, buffer.data());
  return 0;
}

int verify_hfsplus_header(partition_record* partition, disk_record* disk, const u8* b, int verbose, int dump) {
  if (be32(b + 48) > total_blocks(b) || block_size(b) < 512 || !is_power_of_two(block_size(b))) return 1;
  const u32 signature = be16(b);
  const u32 version = be16(b + 2);
  int type = 0;
  // Signature and version must pair up: version 4 goes with "H+" (0x482B) and version 5 with "HX"
  // (0x4858). An "HX" header that claims version 4 is refused.
  if (version == 4 && signature == 0x482B)
    type = UP_HFSP;
  else if (version == 5 && signature == 0x4858)
    type = UP_HFSX;
  else
    return 1;
  if (verbose > 0 || dump != 0)
    log_found_at(disk, partition,
                 type == UP_HFSP ? "\nHFS+ magic value at %u/%u/%u\n" : "\nHFSX magic value at %u/%u/%u\n");
  if (dump != 0) engine_log_hex_dump(b, 512);
  if (verbose > 1) {
    engine_log_info("blocksize %u\n", block_size(b));
    engine_log_info("total_blocks %u\n", total_blocks(b));
    engine_log_info("free_blocks  %u\n", be32(b + 48));
  }
  // describe_hfsplus_volume picks its text by this value, so the test has to run on the same
  // record before the description or the builder.
  partition->upart_type = type;
  return 0;
}

void describe_hfsplus_volume(partition_record* partition, const u8* b) {
  partition->blocksize = block_size(b);
  // The volume header holds no volume name, so a label left from an earlier use of the record is
  // cleared.
  partition->volume_label[0] = '\0';
  format_text(partition->info_text, sizeof partition->info_text,
              partition->upart_type == UP_HFSP ? "HFS+ blocksize=%u" : "HFSX blocksize=%u", partition->blocksize);
}

int build_hfsplus_partition(partition_record* partition, disk_record* disk, const u8* b, int verbose, int backup) {
  // A 32-bit count times an accepted block size, at most 2 to the power 31, fits in 64 bits.
  // Without the cast the product would be cut to 32 bits.
  const u64 size = static_cast<u64>(total_blocks(b)) * block_size(b);
  partition->boot_origin_offset = HEADER_OFFSET;
  partition->boot_size = 512;
  if (backup > 0) {
    // The copy at hand lies 1 KiB before the volume's end; the volume must start on the disk.
    if (partition->part_offset + 2 * disk->sector_size < size || size < HEADER_OFFSET ||
        size - HEADER_OFFSET > partition->part_offset)
      return 1;
    // For 1000 blocks of 4096 bytes the size is 4096000, so a backup found at 5000000 puts the
    // start 4094976 bytes earlier, at 905024. Above, size < HEADER_OFFSET must stay ahead of the
    // last comparison, because it keeps size - HEADER_OFFSET from wrapping.
    partition->boot_offset = size - HEADER_OFFSET;
    partition->part_offset -= size - HEADER_OFFSET;
  }
  partition->part_size = size;
  describe_hfsplus_volume(partition, b);
  // build_hfs_partition sets the same numbers and GUID, so these tell the family; upart_type tells
  // the kind.
  partition->type_i386 = 0xAF;
  partition->type_mac = 0xAF;
  copy_guid(guid_apple_hfsplus, partition->type_guid);
  if (verbose > 0)
    engine_log_info("part_size %lu\n", static_cast<unsigned long>(partition->part_size / disk->sector_size));
  return 0;
}
