// BeFS: the superblock 512 bytes in, little-endian (as written by x86 BeOS).
#include "ondisk/byte_order.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/base/text_util.h"
#include "engine/fs/other_formats.h"
#include "engine/fs/recogniser_util.h"

namespace {

// Block sizes from 512 bytes to 64 KiB; any other shift is not a BeFS block.
constexpr u32 MIN_BLOCK_SHIFT = 9;
constexpr u32 MAX_BLOCK_SHIFT = 16;

// All three magics must match, so b needs at least 116 readable bytes.
bool has_magics(const u8* b) {
  return le32(b + 32) == 0x42465331 && le32(b + 68) == 0xDD121031 && le32(b + 112) == 0x15B6830E;
}
u32 block_shift(const u8* b) { return le32(b + 44); }
bool valid_shift(u32 shift) { return shift >= MIN_BLOCK_SHIFT && shift <= MAX_BLOCK_SHIFT; }

}  // namespace

int probe_befs(partition_record* partition, disk_record* disk) {
  recogniser_buffer buffer(512);
  // A failed read and a missing magic both return 1, before the partition is changed.
  if (!buffer.read(disk, partition->part_offset + 512) || !has_magics(buffer.data())) return 1;
  partition->upart_type = UP_BEOS;
  describe_befs_volume(partition, buffer.data());
  return 0;
}

// Works on a superblock the caller has already read. With dump set, b must hold 512 bytes.
int verify_befs_superblock(partition_record* partition, disk_record* disk, const u8* b, int dump) {
  if (!has_magics(b)) return 1;
  partition->upart_type = UP_BEOS;
  if (dump != 0) {
    log_found_at(disk, partition, "\nBeFS magic value at %u/%u/%u\n");
    engine_log_hex_dump(b, 512);
  }
  return 0;
}

void describe_befs_volume(partition_record* partition, const u8* b) {
  partition->info_text[0] = '\0';
  // A shift of 11 gives 2048. One out of range gives 0, which also keeps a wild value from the
  // disk out of the shift.
  partition->blocksize = valid_shift(block_shift(b)) ? u32{1} << block_shift(b) : 0;
  format_text(partition->info_text, sizeof partition->info_text, "BeFS blocksize=%u", partition->blocksize);
  copy_text_field(reinterpret_cast<const char*>(b), partition->volume_label, 32);
}

int build_befs_partition(const u8* b, partition_record* partition) {
  // Refused before the partition is touched; the size below needs a valid shift too.
  if (!valid_shift(block_shift(b))) return 1;
  describe_befs_volume(partition, b);
  // The field counts blocks: 1000 blocks with shift 11 make 2048000 bytes.
  partition->part_size = le64(b + 48) << block_shift(b);
  partition->type_i386 = 0xEB;
  return 0;
}
