// JFS: the aggregate superblock 32 KiB into the partition.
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

constexpr u64 JFS_SUPERBLOCK_OFFSET = 32768;

bool has_magic(const u8* b) { return std::memcmp(b, "JFS1", 4) == 0; }
// Length in blocks of an extent descriptor: the low 24 bits of its first word.
u32 extent_length(const u8* b, unsigned offset) { return le32(b + offset) & 0x00FFFFFF; }

}  // namespace

int probe_jfs(disk_record* disk, partition_record* partition, int) {
  recogniser_buffer buffer(512);
  if (!buffer.read(disk, partition->part_offset + JFS_SUPERBLOCK_OFFSET) || !has_magic(buffer.data())) return 1;
  partition->upart_type = UP_JFS;
  describe_jfs_volume(partition, buffer.data());
  return 0;
}

// disk is used for the dump alone, so a caller that asks for no dump may pass null.
int verify_jfs_superblock(disk_record* disk, const u8* b, partition_record* partition, int, int dump) {
  if (!has_magic(b)) return 1;
  if (dump != 0) {
    log_found_at(disk, partition, "\nJFS magic value at %u/%u/%u\n");
    engine_log_hex_dump(b, 512);
  }
  partition->upart_type = UP_JFS;
  return 0;
}

void describe_jfs_volume(partition_record* partition, const u8* b) {
  partition->blocksize = le32(b + 16);
  format_text(partition->info_text, sizeof partition->info_text, "JFS %u, blocksize=%u", le32(b + 4),
              partition->blocksize);
  partition->volume_label[0] = '\0';
  // The pack name is read for version 1 alone; for other versions the label stays empty, as the
  // line above left it.
  if (le32(b + 4) == 1) copy_text_field(reinterpret_cast<const char*>(b + 101), partition->volume_label, 11);
}

int recover_JFS(disk_record* disk, const u8* b, partition_record* partition, int verbose) {
  // The magic is not tested here and upart_type is not set, so verify_jfs_superblock has to accept
  // the block first.
  describe_jfs_volume(partition, b);
  set_type_numbers(partition, 0x83, 0x83, 0x83);
  copy_guid(guid_basic_data, partition->type_guid);
  const u64 block_size = le32(b + 16);
  // The main area is counted in units of the size at offset 24, the log and fsck extents in file
  // system blocks. For 2000000 units of 512 bytes, a log of 1000 blocks and an fsck area of 50
  // blocks at 4096 bytes, this is 1024000000 + 1050 x 4096 = 1028300800.
  partition->part_size = le64(b + 8) * le32(b + 24) +
                         (static_cast<u64>(extent_length(b, 72)) + extent_length(b, 80)) * block_size;
  partition->boot_origin_offset = JFS_SUPERBLOCK_OFFSET;
  partition->boot_offset = 0;
  partition->boot_size = 512;
  // The sixteen bytes are copied as stored, with no change of byte order.
  std::memcpy(partition->unique_guid, b + 136, 16);
  if (verbose > 0) {
    engine_log_info("\n");
    engine_log_info("recover_JFS: s_blocksize=%u\n", le32(b + 16));
    engine_log_info("recover_JFS: s_size %lu\n", static_cast<unsigned long>(static_cast<u32>(le64(b + 8))));
    // extent_length masks off the top byte, which belongs to the extent's address: a first word of
    // 0x05000200 gives 512 blocks.
    engine_log_info("recover_JFS: s_fsckpxd.len:%d\n", static_cast<int>(extent_length(b, 80)));
    engine_log_info("recover_JFS: s_logpxd.len:%d\n", static_cast<int>(extent_length(b, 72)));
    engine_log_info("recover_JFS: part_size %lu\n",
                    static_cast<unsigned long>(partition->part_size / disk->sector_size));
  }
  return 0;
}
