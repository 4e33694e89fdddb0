// LVM1 physical volumes (header at 0) and LVM2 labels (sector 1), little-endian.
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

// Keeps the later size read inside the 512-byte label sector: at the limit it covers bytes 400 +
// 32 = 432 to 439.
constexpr u32 LVM2_MAX_HEADER_OFFSET = 400;

void describe_lvm(partition_record* partition, const char* kind) {
  partition->volume_label[0] = '\0';
  format_text(partition->info_text, sizeof partition->info_text, "%s", kind);
}

void set_lvm_types(partition_record* partition) {
  partition->type_i386 = 0x8E;
  partition->type_sun = 0x8E;
  copy_guid(guid_linux_lvm, partition->type_guid);
}

// Logs the size in sectors of the device, so part_size must be set before the call.
void log_size(const disk_record* disk, const partition_record* partition, int verbose) {
  if (verbose > 0)
    engine_log_info("part_size %lu\n", static_cast<unsigned long>(partition->part_size / disk->sector_size));
}

}  // namespace

int probe_lvm(disk_record* disk, partition_record* partition, int verbose) {
  recogniser_buffer buffer(1024);
  if (!buffer.read(disk, partition->part_offset) || verify_lvm_header(disk, buffer.data(), partition, verbose, 0) != 0)
    return 1;
  describe_lvm(partition, "LVM");
  return 0;
}

// Checks the two-letter magic and version first, then the ranges of the fields. The magic is
// logged before the ranges are tested, so a log entry does not mean acceptance; upart_type is set
// only when all tests pass.
int verify_lvm_header(disk_record* disk, const u8* b, partition_record* partition, int verbose, int dump) {
  if (b[0] != 'H' || b[1] != 'M' || (le16(b + 2) != 1 && le16(b + 2) != 2)) return 1;
  if (verbose > 0 || dump != 0) log_found_at(disk, partition, "\nLVM magic value at %u/%u/%u\n");
  if (dump != 0) engine_log_hex_dump(b, 512);
  const u32 status = le32(b + 436);
  const u32 allocatable = le32(b + 440);
  const u32 extent_size = le32(b + 452);
  const u32 extents_total = le32(b + 456);
  // The text at 172 must end within 65 bytes. Extents must be multiples of 16 from 16 to
  // 0x2000000, and the table length at 40 must give four bytes to each extent: 4096 bytes allow
  // 1024 extents. The count at 460 may not exceed the total.
  if (le32(b + 444) > 0x80000000u || status > 1 || (allocatable != 0 && allocatable != 2) || le32(b + 448) > 256 ||
      std::memchr(b + 172, 0, 65) == nullptr || extent_size % 16 != 0 || extent_size < 16 ||
      extent_size > 0x2000000 || extents_total > le32(b + 40) / 4 || le32(b + 460) > extents_total)
    return 1;
  partition->upart_type = UP_LVM;
  return 0;
}

int build_lvm_partition(disk_record* disk, partition_record* partition, const u8* b, int verbose) {
  if (verify_lvm_header(disk, b, partition, verbose, 0) != 0) return 1;
  describe_lvm(partition, "LVM");
  set_lvm_types(partition);
  // Widened before multiplying: the largest accepted count, 0x80000000, times 512 is 1 TiB, which
  // does not fit in 32 bits.
  partition->part_size = static_cast<u64>(le32(b + 444)) * disk->sector_size;
  std::memcpy(partition->unique_guid, b + 44, 16);
  log_size(disk, partition, verbose);
  return 0;
}

int probe_lvm2(disk_record* disk, partition_record* partition, int verbose) {
  recogniser_buffer buffer(512);
  // The label is read 512 bytes in, whatever the device's sector size.
  if (!buffer.read(disk, partition->part_offset + 512) ||
      verify_lvm2_label(disk, buffer.data(), partition, verbose, 0) != 0)
    return 1;
  describe_lvm(partition, "LVM2");
  return 0;
}

// Here b is the label sector, not the partition's start. The offset at 20 counts from the start of
// that sector and is bounded here, so the build step may use it without a further test.
int verify_lvm2_label(disk_record* disk, const u8* b, partition_record* partition, int verbose, int dump) {
  if (std::memcmp(b + 24, "LVM2 001", 8) != 0) return 1;
  if (verbose > 0 || dump != 0) log_found_at(disk, partition, "\nLVM2 magic value at %u/%u/%u\n");
  if (le32(b + 20) > LVM2_MAX_HEADER_OFFSET) return 1;
  if (dump != 0) engine_log_hex_dump(b, 512);
  partition->upart_type = UP_LVM2;
  return 0;
}

// Verification must come first because the size is read through an offset taken from the disk.
// With an offset of 32 the PV header starts at byte 32 and the device size is read at byte 64.
int build_lvm2_partition(int dump, const u8* b, disk_record* disk, partition_record* partition, int verbose) {
  if (verify_lvm2_label(disk, b, partition, verbose, dump) != 0) return 1;
  describe_lvm(partition, "LVM2");
  set_lvm_types(partition);
  // The PV header: a 32-byte UUID, then the device size in bytes.
  partition->part_size = le64(b + le32(b + 20) + 32);
  log_size(disk, partition, verbose);
  return 0;
}
