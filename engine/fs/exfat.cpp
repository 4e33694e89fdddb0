// exFAT: the boot sector at the start (backup boot region 12 sectors in), and cluster reads.
#include <cstring>

#include "ondisk/byte_order.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/base/text_util.h"
#include "engine/fs/other_formats.h"
#include "engine/fs/recogniser_util.h"
#include "engine/fs/type_guids.h"

namespace {

constexpr u32 BOOT_REGION_SECTORS = 12;
constexpr u32 MIN_SECTOR_SHIFT = 9;   // 512-byte sectors
constexpr u32 MAX_SECTOR_SHIFT = 12;  // 4096-byte sectors
constexpr u32 MAX_CLUSTER_SHIFT = 25;  // clusters of at most 32 MiB

u32 sector_shift(const u8* b) { return b[108]; }
u32 cluster_shift(const u8* b) { return b[109]; }

// The shifts that every size and offset of the volume is made from.
bool valid_shifts(const u8* b) {
  // Both shifts are single bytes, so their sum cannot overflow. Shifts 9 and 3 give 4096-byte
  // clusters; the upper limit of 25 also keeps the cluster size within 32 bits.
  return sector_shift(b) >= MIN_SECTOR_SHIFT && sector_shift(b) <= MAX_SECTOR_SHIFT &&
         sector_shift(b) + cluster_shift(b) <= MAX_CLUSTER_SHIFT;
}

}  // namespace

// Only the signature and the name are tested. The shifts are not, so code that computes sizes from
// this sector has to call valid_shifts as well.
int verify_exfat_boot_sector(const u8* b, partition_record* partition) {
  if (le16(b + 510) != 0xAA55 || std::memcmp(b + 3, "EXFAT   ", 8) != 0) return 1;
  partition->upart_type = UP_EXFAT;
  return 0;
}

int probe_exfat(disk_record* disk, partition_record* partition) {
  recogniser_buffer buffer(512);
  if (!buffer.read(disk, partition->part_offset) || verify_exfat_boot_sector(buffer.data(), partition) != 0) return 1;
  describe_exfat_volume(partition);
  return 0;
}

void describe_exfat_volume(partition_record* partition) {
  partition->volume_label[0] = '\0';
  format_text(partition->info_text, sizeof partition->info_text, "%s",
              partition->boot_offset != 0 ? "exFAT found using backup sector!" : "exFAT");
}

int build_exfat_partition(disk_record* disk, const u8* b, partition_record* partition) {
  if (verify_exfat_boot_sector(b, partition) != 0 || !valid_shifts(b)) return 1;
  // The shift is bounded by the check above, so the region runs from 6144 bytes with 512-byte
  // sectors to 49152 with 4096-byte ones.
  const u32 region = BOOT_REGION_SECTORS << sector_shift(b);
  u64 size = 0;
  // VolumeLength counts the volume's own sectors, which need not be the disk's.
  if (!multiply_u64(le64(b + 72), u64{1} << sector_shift(b), &size)) return 1;
  // The backup boot sector lies one boot region after the volume's start.
  const bool from_backup = le64(b + 64) * disk->sector_size + region == partition->part_offset;
  // For a volume recorded at sector 2048 of a 512-byte disk, a boot sector found at byte 1054720
  // is the backup: 1048576 + 6144. The start then moves back to 1048576.
  const u64 start = from_backup ? partition->part_offset - region : partition->part_offset;
  u64 end = 0;
  // A size that overflows or runs past the disk's end is refused before offset and size are
  // stored. A disk size of 0 counts as unknown and skips the limit.
  if (!add_u64(start, size, &end) || (disk->disk_size != 0 && end > disk->disk_size)) return 1;
  partition->boot_origin_offset = 0;
  partition->type_i386 = 0x07;
  copy_guid(guid_basic_data, partition->type_guid);
  partition->boot_size = region;
  partition->part_size = size;
  // The nonzero boot_offset is also what makes the description below report the backup sector, so
  // it has to be set first.
  if (from_backup) {
    partition->boot_offset = region;
    partition->part_offset = start;
  }
  describe_exfat_volume(partition);
  return 0;
}

u32 exfat_cluster_bytes(const u8* b) {
  return valid_shifts(b) ? u32{1} << (sector_shift(b) + cluster_shift(b)) : 0;
}

u64 exfat_cluster_offset(const u8* b, u32 cluster) {
  if (!valid_shifts(b)) return 0;
  // Clusters are numbered from 2. With the data area at sector 4096, 8 sectors per cluster and
  // 512-byte sectors, cluster 5 lies at sector 4120, byte 2109440. A number below 2 would wrap in
  // the subtraction, so callers must exclude it.
  const u64 sector = le32(b + 88) + (static_cast<u64>(cluster - 2) << cluster_shift(b));
  return sector << sector_shift(b);
}

int exfat_load_cluster(disk_record* disk, const partition_record* partition, const u8* b, void* buffer,
                       u32 cluster) {
  if (cluster < 2 || !valid_shifts(b)) return -1;
  // The caller's buffer must hold a whole cluster, which can be as large as 32 MiB.
  return disk->read_at(disk, buffer, exfat_cluster_bytes(b), partition->part_offset + exfat_cluster_offset(b, cluster));
}
