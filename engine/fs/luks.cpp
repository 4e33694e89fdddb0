// LUKS: the header at the partition's start, big-endian.
#include <cstring>

#include "ondisk/byte_order.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/base/text_util.h"
#include "engine/fs/linux_formats.h"
#include "engine/fs/recogniser_util.h"

namespace {

constexpr u64 LUKS_PAYLOAD_UNIT = 512;

bool has_magic(const u8* b) { return std::memcmp(b, "LUKS\xBA\xBE", 6) == 0; }

}  // namespace

int probe_luks(disk_record* disk, partition_record* partition, int) {
  recogniser_buffer buffer(512);
  if (!buffer.read(disk, partition->part_offset) || !has_magic(buffer.data())) return 1;
  partition->upart_type = UP_LUKS;
  describe_luks_volume(partition, buffer.data());
  return 0;
}

int verify_luks_header(disk_record* disk, const u8* b, partition_record* partition, int dump) {
  if (!has_magic(b)) return 1;
  if (dump != 0) {
    log_found_at(disk, partition, "\nLUKS magic value at %u/%u/%u\n");
    engine_log_hex_dump(b, 512);
  }
  if (partition != nullptr) partition->upart_type = UP_LUKS;
  return 0;
}

void describe_luks_volume(partition_record* partition, const u8* b) {
  format_text(partition->info_text, sizeof partition->info_text,
              partition->part_size != 0 ? "LUKS %u" : "LUKS %u (Data size unknown)", be16(b + 6));
}

int build_luks_partition(partition_record* partition, const u8* b, disk_record*, int verbose) {
  describe_luks_volume(partition, b);
  set_type_numbers(partition, 0x83, 0x83, 0x83);
  // Only version 1 has the payload offset at 104, counted in 512-byte units whatever the
  // device's sector size; version 2 keeps its salt there and its segments in a JSON area,
  // usually sized "dynamic": the size stays unknown.
  partition->part_size = be16(b + 6) == 1 ? static_cast<u64>(be32(b + 104)) * LUKS_PAYLOAD_UNIT : 0;
  partition->blocksize = 0;
  partition->boot_origin_offset = 0;
  partition->boot_offset = 0;
  std::memcpy(partition->unique_guid, b + 168, 16);
  if (verbose > 0) engine_log_info("\n");
  return 0;
}
