// ReiserFS 3.x (superblock magic text at 52) and ReiserFS 4 (master superblock), both 64 KiB in.
#include <cstring>

#include "ondisk/byte_order.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/base/text_util.h"
#include "engine/fs/linux_formats.h"
#include "engine/fs/recogniser_util.h"
#include "engine/fs/type_guids.h"

namespace {

constexpr u64 REISERFS_OFFSET = 65536;
constexpr u32 REISERFS_READ = 4608;
constexpr u32 REISER4_BLOCK = 4096;  // the only block size accepted, so the format superblock is 4096 in

void set_linux_types(partition_record* partition) {
  set_type_numbers(partition, 0x83, 0x83, 0x83);
  copy_guid(guid_basic_data, partition->type_guid);
}

}  // namespace

// Returns 0 on a match and 1 when the read fails or neither version fits. The verifiers store
// upart_type as soon as the magic matches, before their field checks, so its value means something
// only after a result of 0.
int probe_reiserfs(disk_record* disk, partition_record* partition, int verbose) {
  recogniser_buffer buffer(REISERFS_READ);
  if (!buffer.read(disk, partition->part_offset + REISERFS_OFFSET)) return 1;
  if (verify_reiserfs3_superblock(disk, buffer.data(), partition, verbose, 0) == 0)
    return describe_reiserfs3_volume(partition, buffer.data());
  if (verify_reiserfs4_superblock(disk, buffer.data(), partition, verbose, 0) == 0) {
    describe_reiserfs4_volume(partition, buffer.data());
    return 0;
  }
  return 1;
}

int verify_reiserfs3_superblock(disk_record* disk, const u8* b, partition_record* partition, int verbose, int) {
  // The lengths 9 and 10 take in the terminating NUL, so a longer text that merely begins with a
  // magic does not match.
  if (std::memcmp(b + 52, "ReIsErFs", 9) == 0)
    partition->upart_type = UP_RFS;
  else if (std::memcmp(b + 52, "ReIsEr2Fs", 10) == 0)
    partition->upart_type = UP_RFS2;
  else if (std::memcmp(b + 52, "ReIsEr3Fs", 10) == 0)
    partition->upart_type = UP_RFS3;
  else
    return 1;
  if (verbose > 0) log_found_at(disk, partition, "\nReiserFS Marker at %u/%u/%u\n");
  const u32 block_count = le32(b);
  const u32 state = le16(b + 50);
  const u32 oid_max = le16(b + 46);
  const u32 block_size = le16(b + 44);
  // A volume passes with at least 100 blocks, no more free blocks (at 4) than blocks in all, state
  // 1 or 2, an even object id maximum not below the current size (at 48), and blocks of 4096 or
  // 8192 bytes. For example, 5000 blocks with 6000 free are refused.
  if (block_count < le32(b + 4) || block_count < 100 || (state != 1 && state != 2) || oid_max % 2 != 0 ||
      oid_max < le16(b + 48) || (block_size != 4096 && block_size != 8192))
    return 1;
  return 0;
}

int verify_reiserfs4_superblock(disk_record* disk, const u8* b, partition_record* partition, int verbose, int) {
  if (std::memcmp(b, "ReIsEr4", 8) != 0) return 1;
  partition->upart_type = UP_RFS4;
  if (verbose > 0) log_found_at(disk, partition, "\nReiserFS Marker at %u/%u/%u\n");
  // recover_rfs reads the block count at REISER4_BLOCK, which is the start of the second block
  // only when blocks have this size.
  return le16(b + 18) == REISER4_BLOCK ? 0 : 1;
}

int describe_reiserfs3_volume(partition_record* partition, const u8* b) {
  partition->volume_label[0] = '\0';
  partition->blocksize = le16(b + 44);
  const char* format = nullptr;
  bool labelled = true;
  switch (partition->upart_type) {
    case UP_RFS:
      // The 3.5 superblock has no label field, so the bytes at 100 are not taken as text.
      format = "ReiserFS 3.5 with standard journal blocksize=%u";
      labelled = false;
      break;
    case UP_RFS2: format = "ReiserFS 3.6 with standard journal blocksize=%u"; break;
    case UP_RFS3:
      // This magic tells of the journal, not of the format, so the version field at 72 decides: 1
      // is 3.5, 2 is 3.6, and other values are shown as 3.?.
      format = le16(b + 72) == 1   ? "ReiserFS 3.5 with non standard journal blocksize=%u"
               : le16(b + 72) == 2 ? "ReiserFS 3.6 with non standard journal blocksize=%u"
                                   : "ReiserFS 3.? with non standard journal blocksize=%u";
      break;
    default:
      partition->info_text[0] = '\0';
      return 1;
  }
  if (labelled) copy_text_field(reinterpret_cast<const char*>(b + 100), partition->volume_label, 16);
  const int used = format_text(partition->info_text, sizeof partition->info_text, format, partition->blocksize);
  if (le16(b + 50) == 2)
    format_text(partition->info_text + used, sizeof partition->info_text - used, ", need recovery");
  return 0;
}

void describe_reiserfs4_volume(partition_record* partition, const u8* b) {
  partition->volume_label[0] = '\0';
  partition->blocksize = le16(b + 18);
  format_text(partition->info_text, sizeof partition->info_text, "ReiserFS 4 blocksize=%u", partition->blocksize);
}

// b must hold at least 4104 bytes from the superblock on, since the ReiserFS 4 branch reads an
// eight-byte count at 4096. Size, types, GUID and description are filled in only after a verifier
// accepts.
int recover_rfs(int verbose, disk_record* disk, const u8* b, partition_record* partition, int dump) {
  if (verify_reiserfs3_superblock(disk, b, partition, verbose, dump) == 0) {
    if (verbose > 0 || dump != 0) {
      engine_log_info("\nrecover_rfs\n");
      engine_log_info("block_count=%u\n", le32(b));
      engine_log_info("block_size=%u\n", le16(b + 44));
      if (dump != 0) engine_log_hex_dump(b, 512);
    }
    // Widened before the multiplication: 2000000 blocks of 4096 bytes are 8192000000 bytes, more
    // than 32 bits hold.
    partition->part_size = static_cast<u64>(le32(b)) * le16(b + 44);
    set_linux_types(partition);
    std::memcpy(partition->unique_guid, b + 84, 16);
    // The result can be ignored: a successful verify has stored one of the three types the switch
    // knows.
    describe_reiserfs3_volume(partition, b);
    return 0;
  }
  if (verify_reiserfs4_superblock(disk, b, partition, verbose, dump) == 0) {
    const u64 block_count = le64(b + REISER4_BLOCK);
    if (verbose > 0 || dump != 0) {
      engine_log_info("\nrecover_rfs\n");
      // Only the low 32 bits are logged; part_size takes the full count.
      engine_log_info("block_count=%lu\n", static_cast<unsigned long>(static_cast<u32>(block_count)));
      engine_log_info("block_size=%u\n", le16(b + 18));
      if (dump != 0) engine_log_hex_dump(b, 512);
    }
    partition->part_size = block_count * le16(b + 18);
    set_linux_types(partition);
    std::memcpy(partition->unique_guid, b + 20, 16);
    describe_reiserfs4_volume(partition, b);
    return 0;
  }
  return 1;
}
