// XFS: the primary superblock at the partition's start, fields big-endian.
#include <cstring>

#include "ondisk/byte_order.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/base/text_util.h"
#include "engine/fs/linux_formats.h"
#include "engine/fs/recogniser_util.h"
#include "engine/fs/type_guids.h"

// The check must come before the description, because it sets the upart_type from which
// describe_xfs_volume picks its text. A failed read gives 1, just like a wrong magic.
int probe_xfs(disk_record* disk, partition_record* partition, int verbose) {
  recogniser_buffer buffer(512);
  if (!buffer.read(disk, partition->part_offset) ||
      verify_xfs_superblock(disk, buffer.data(), partition, verbose, 0) != 0)
    return 1;
  describe_xfs_volume(partition, buffer.data());
  return 0;
}

int verify_xfs_superblock(disk_record* disk, const u8* b, partition_record* partition, int verbose, int) {
  if (std::memcmp(b, "XFSB", 4) != 0) return 1;
  // The low four bits are the version number and the bits above them are feature flags: 0xB4A4
  // gives 4.
  const unsigned version = be16(b + 100) & 0x0F;
  switch (version) {
    case 1: partition->upart_type = UP_XFS; break;
    case 2: partition->upart_type = UP_XFS2; break;
    case 3: partition->upart_type = UP_XFS3; break;
    case 4: partition->upart_type = UP_XFS4; break;
    default:
      // An unknown version is logged but still recognised: 5 is recorded as UP_XFS4 and the result
      // stays 0.
      engine_log_error("Unknown XFS version %x\n", version);
      partition->upart_type = UP_XFS4;
      break;
  }
  if (verbose > 0) log_found_at(disk, partition, "\nXFS Marker at %u/%u/%u\n");
  return 0;
}

int describe_xfs_volume(partition_record* partition, const u8* b) {
  partition->blocksize = be32(b + 4);
  // Both texts are cleared before the type is looked at, so a record of another type returns 1
  // with empty texts but with blocksize set.
  partition->volume_label[0] = '\0';
  partition->info_text[0] = '\0';
  const char* format = nullptr;
  switch (partition->upart_type) {
    case UP_XFS: format = "XFS <=6.1 blocksize=%u"; break;
    case UP_XFS2: format = "XFS 6.2 - attributes blocksize=%u"; break;
    case UP_XFS3: format = "XFS 6.2 - new inode version blocksize=%u"; break;
    case UP_XFS4: format = "XFS 6.2+ - bitmap version blocksize=%u"; break;
    default: return 1;
  }
  format_text(partition->info_text, sizeof partition->info_text, format, partition->blocksize);
  copy_text_field(reinterpret_cast<const char*>(b + 108), partition->volume_label, 12);
  return 0;
}

int recover_xfs(partition_record* partition, int dump, const u8* b, int verbose) {
  if (verbose > 0 || dump != 0) {
    engine_log_info("\nrecover_xfs\n");
    if (dump != 0) engine_log_hex_dump(b, 512);
  }
  // Block count times block size, in 64 bits: 262144 blocks of 4096 bytes give 1 GiB.
  partition->part_size = be64(b + 8) * be32(b + 4);
  set_type_numbers(partition, 0x83, 0x83, 0x83);
  copy_guid(guid_basic_data, partition->type_guid);
  // Relies on the upart_type that verify_xfs_superblock left in this record.
  describe_xfs_volume(partition, b);
  // The volume's UUID becomes the partition's unique GUID, byte for byte.
  std::memcpy(partition->unique_guid, b + 32, 16);
  return 0;
}
