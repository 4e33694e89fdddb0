// The FAT12/16/32 remover: the boot area, the FATs and the root folder, and every cluster
// whose FAT entry is not 0.
#include <algorithm>
#include <vector>

#include "engine/carve/used_space/scan_ranges.h"
#include "engine/carve/used_space/used_space.h"
#include "engine/disk/device/disk_record.h"
#include "ondisk/byte_order.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/fs/recogniser_util.h"

namespace {

// Takes what a FAT volume uses out of the ranges to carve, leaving the clusters marked free. The
// boot sector yields a layout whose cluster count is capped before any FAT entry is read. The
// clusters are then walked in ascending order, their entries fetched through a small sector
// buffer, and those in use are passed on as disk offsets. The result is the cluster size in bytes,
// or 0 with the list untouched when the boot sector is unreadable or its geometry unusable.
struct fat_layout {
  u32 sector_bytes;
  u64 first_fat_sector;
  u64 first_data_sector;
  u64 cluster_count;
  u32 sectors_per_cluster;
};

// Reads FAT entries sector by sector; an unreadable sector gives 0 (free: carved).
class fat_reader {
 public:
  fat_reader(disk_record* disk, u64 fat_start, u32 sector_bytes)
      : disk_(disk), fat_start_(fat_start), sector_bytes_(sector_bytes), bytes_(2 * sector_bytes) {}
  // The byte at offset of the FAT.
  u8 byte(u64 offset) {
    const u64 sector = offset / sector_bytes_;
    // Two sectors are held because a FAT12 entry may straddle them: with 512-byte sectors, the
    // entry of cluster 341 lies in bytes 511 and 512, and reading the second byte needs no reload.
    if (sector != loaded_ && sector != loaded_ + 1) {
      if (!read_whole(disk_, bytes_.data(), 2 * sector_bytes_, fat_start_ + sector * sector_bytes_)) {
        // The double read can fail because of the second sector alone, so the first is tried by
        // itself.
        if (!read_whole(disk_, bytes_.data(), sector_bytes_, fat_start_ + sector * sector_bytes_)) {
          engine_log_error("fat_remove_used_space: FAT sector %llu unreadable\n", static_cast<unsigned long long>(sector));
          std::fill(bytes_.begin(), bytes_.end(), 0);
        }
        std::fill(bytes_.begin() + sector_bytes_, bytes_.end(), 0);
      }
      loaded_ = sector;
    }
    return bytes_[static_cast<std::size_t>(offset - loaded_ * sector_bytes_)];
  }

 private:
  disk_record* disk_;
  u64 fat_start_;
  u32 sector_bytes_;
  std::vector<u8> bytes_;
  // Matches no real sector. With all bits set, loaded_ + 1 would wrap to 0 and sector 0 would pass
  // as already loaded.
  u64 loaded_ = ~u64{0} - 1;
};

u32 entry(fat_reader& fat, int kind, u64 cluster) {
  switch (kind) {
    case UP_FAT12: {
      // Two 12-bit entries share three bytes: cluster 2 starts at byte 3 and takes the low 12 bits
      // of the pair, cluster 3 starts at byte 4 and takes the high 12.
      const u64 at = cluster + cluster / 2;
      const u32 pair = fat.byte(at) | (static_cast<u32>(fat.byte(at + 1)) << 8);
      return (cluster & 1) != 0 ? pair >> 4 : pair & 0x0FFF;
    }
    case UP_FAT16:
      return fat.byte(2 * cluster) | (static_cast<u32>(fat.byte(2 * cluster + 1)) << 8);
    default: {
      u32 value = 0;
      for (unsigned i = 0; i < 4; ++i) value |= static_cast<u32>(fat.byte(4 * cluster + i)) << (8 * i);
      // The top four bits of a FAT32 entry are reserved and must not make a free cluster look
      // used.
      return value & 0x0FFFFFFF;
    }
  }
}

void remove_fat_clusters(disk_record* disk, const partition_record* partition, scan_range* list, const fat_layout& l,
                         int kind) {
  static const char* const names[] = {"fat12_remove_used_space\n", "fat16_remove_used_space\n",
                                      "fat32_remove_used_space\n"};
  engine_log_trace("%s", names[kind == UP_FAT12 ? 0 : kind == UP_FAT16 ? 1 : 2]);
  const u64 base = partition->part_offset;
  remove_scan_interval(list, base, base + l.first_data_sector * l.sector_bytes - 1, nullptr, nullptr);
  fat_reader fat(disk, base + l.first_fat_sector * l.sector_bytes, l.sector_bytes);
  const u64 cluster_bytes = static_cast<u64>(l.sectors_per_cluster) * l.sector_bytes;
  used_runs runs(list, cluster_bytes);
  // Data clusters are numbered from 2, so cluster 2 lies at first_data_sector.
  for (u64 c = 2; c < l.cluster_count + 2; ++c)
    if (entry(fat, kind, c) != 0)
      runs.add(base + (l.first_data_sector + (c - 2) * l.sectors_per_cluster) * l.sector_bytes);
}

}  // namespace

u32 fat_remove_used_space_by_type(disk_record* disk, const partition_record* partition, scan_range* list) {
  u8 boot[512];
  if (!read_whole(disk, boot, sizeof boot, partition->part_offset)) return 0;
  fat_layout l{};
  l.sector_bytes = le16(boot + 11);
  l.sectors_per_cluster = boot[13];
  // Sector sizes and cluster sizes that no FAT has would divide by zero or wrap the counts.
  if (l.sector_bytes < 512 || l.sector_bytes > 4096 || (l.sector_bytes & (l.sector_bytes - 1)) != 0 ||
      l.sectors_per_cluster == 0)
    return 0;
  const u64 fat_sectors = le16(boot + 22) != 0 ? le16(boot + 22) : le32(boot + 36);
  const u64 total_sectors = le16(boot + 19) != 0 ? le16(boot + 19) : le32(boot + 32);
  // Root folder entries take 32 bytes each, rounded up to whole sectors: 512 entries fill 32
  // sectors of 512 bytes, and the 0 entries of FAT32 give 0.
  const u64 root_sectors = (le16(boot + 17) * 32ull + l.sector_bytes - 1) / l.sector_bytes;
  l.first_fat_sector = le16(boot + 14);
  l.first_data_sector = l.first_fat_sector + boot[16] * fat_sectors + root_sectors;
  // This also keeps the subtraction below from wrapping.
  if (l.first_data_sector >= total_sectors) return 0;
  l.cluster_count = (total_sectors - l.first_data_sector) / l.sectors_per_cluster;
  // No cluster lies past the partition or past what one FAT can describe.
  const u64 partition_sectors = partition->part_size / l.sector_bytes;
  const u64 partition_clusters =
      partition_sectors > l.first_data_sector ? (partition_sectors - l.first_data_sector) / l.sectors_per_cluster : 0;
  const u64 entry_bits = partition->upart_type == UP_FAT12 ? 12 : partition->upart_type == UP_FAT16 ? 16 : 32;
  const u64 fat_entries = fat_sectors * l.sector_bytes * 8 / entry_bits;
  // The first two FAT entries describe no cluster: 9 sectors of 512 bytes hold 3072 FAT12 entries,
  // enough for 3070 clusters.
  l.cluster_count = std::min({l.cluster_count, partition_clusters, fat_entries > 2 ? fat_entries - 2 : 0});
  const u32 cluster_bytes = l.sector_bytes * l.sectors_per_cluster;
  switch (partition->upart_type) {
    case UP_FAT12:
    case UP_FAT16:
    case UP_FAT32:
      remove_fat_clusters(disk, partition, list, l, partition->upart_type);
      break;
    default:
      break;
  }
  return cluster_bytes;
}
