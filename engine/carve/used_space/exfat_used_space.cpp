// The exFAT remover: the allocation bitmap, found in the root folder and followed along its
// FAT chain.
#include <algorithm>
#include <vector>

#include "engine/carve/used_space/used_space.h"
#include "engine/disk/device/disk_record.h"
#include "ondisk/byte_order.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/fs/other_formats.h"
#include "engine/fs/recogniser_util.h"

namespace {

constexpr u8 BITMAP_ENTRY = 0x81;
constexpr u32 LAST_CLUSTER = 0xFFFFFFF6;

// The cluster after this one in the FAT, which lies in sectors of 2^BytesPerSectorShift
// bytes; 0 when it cannot be read or is no cluster.
u32 next_cluster(disk_record* disk, const partition_record* partition, const u8* boot, u32 cluster) {
  const u64 at = (static_cast<u64>(le32(boot + 80)) << boot[108]) + 4ull * cluster;
  u8 value[4];
  if (!read_whole(disk, value, 4, partition->part_offset + at)) {
    engine_log_error("get_next_cluster read error\n");
    return 0;
  }
  const u32 next = le32(value) & 0x0FFFFFFF;
  return next >= 2 && next < LAST_CLUSTER ? next : 0;
}

}  // namespace

u32 exfat_remove_used_space(disk_record* disk, const partition_record* partition, scan_range* list) {
  u8 boot[512];
  if (!read_whole(disk, boot, sizeof boot, partition->part_offset)) {
    engine_log_error("Can't read exFAT boot sector.\n");
    return 0;
  }
  const u32 cluster_bytes = exfat_cluster_bytes(boot);
  const u32 root = le32(boot + 96);
  if (cluster_bytes == 0) {
    engine_log_error("exFAT: Can't root directory cluster.\n");
    return 0;
  }
  // No cluster lies past the partition.
  const u64 heap_bytes = static_cast<u64>(le32(boot + 88)) << boot[108];
  const u64 partition_clusters =
      partition->part_size > heap_bytes ? (partition->part_size - heap_bytes) / cluster_bytes : 0;
  const u64 cluster_count = std::min<u64>(le32(boot + 92), partition_clusters);
  if (root < 2 || root - 2 >= cluster_count) {
    engine_log_error("exFAT: Can't root directory cluster.\n");
    return 0;
  }
  std::vector<u8> cluster(cluster_bytes);
  if (exfat_load_cluster(disk, partition, boot, cluster.data(), root) != static_cast<int>(cluster_bytes)) {
    engine_log_error("exFAT: Can't root directory cluster.\n");
    return 0;
  }
  u32 bitmap = 0;
  for (u32 at = 0; at + 32 <= cluster_bytes && bitmap == 0; at += 32)
    if (cluster[at] == BITMAP_ENTRY) bitmap = le32(&cluster[at + 20]);
  if (bitmap < 2) {
    engine_log_error("exFAT: Can't find bitmap.\n");
    return 0;
  }
  engine_log_trace("exfat_remove_used_space\n");
  const u64 bits_per_cluster = 8ull * cluster_bytes;
  used_runs runs(list, cluster_bytes);
  for (u64 i = 0; i < cluster_count; ++i) {
    const u64 r = i % bits_per_cluster;
    if (r == 0) {
      // A chain that ends or cannot be read leaves the rest of the clusters to the carving.
      if (i != 0) bitmap = next_cluster(disk, partition, boot, bitmap);
      if (bitmap == 0 ||
          exfat_load_cluster(disk, partition, boot, cluster.data(), bitmap) != static_cast<int>(cluster_bytes))
        break;
    }
    if ((cluster[static_cast<std::size_t>(r / 8)] >> (r % 8)) & 1u)
      runs.add(partition->part_offset + exfat_cluster_offset(boot, static_cast<u32>(i + 2)));
  }
  return cluster_bytes;
}
