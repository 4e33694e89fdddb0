// GFS2: the superblock 64 KiB in, big-endian.
#include "ondisk/byte_order.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/fs/linux_formats.h"
#include "engine/fs/recogniser_util.h"

namespace {

constexpr u64 GFS2_OFFSET = 65536;

// Both fields have to match: the magic at offset 0 and the value 100 at offset 16. A block with
// the right magic but another number there is refused.
bool is_gfs2_superblock(const u8* b) { return be32(b) == 0x01161970 && be32(b + 16) == 100; }

}  // namespace

int probe_gfs2(disk_record* disk, partition_record* partition, int) {
  recogniser_buffer buffer(512);
  if (!buffer.read(disk, partition->part_offset + GFS2_OFFSET) || !is_gfs2_superblock(buffer.data())) return 1;
  partition->upart_type = UP_GFS2;
  partition->info_text[0] = '\0';
  return 0;
}

// The record is written after the match, so a refused block leaves it as it was. disk is needed
// just for the dump, and the verbosity is ignored.
int verify_gfs2_superblock(disk_record* disk, const u8* b, partition_record* partition, int, int dump) {
  if (!is_gfs2_superblock(b)) return 1;
  partition->upart_type = UP_GFS2;
  if (dump != 0) {
    log_found_at(disk, partition, "\ngfs2 magic value at %u/%u/%u\n");
    engine_log_hex_dump(b, 512);
  }
  return 0;
}

int build_gfs2_partition(disk_record* disk, const u8* b, partition_record* partition, int verbose, int dump) {
  // The builder runs the test itself, so it can be given a block nobody has checked yet.
  if (verify_gfs2_superblock(disk, b, partition, verbose, dump) != 0) return 1;
  partition->info_text[0] = '\0';
  partition->part_size = disk->sector_size;
  partition->type_i386 = 0x83;
  return 0;
}
