// The NTFS remover: the volume's cluster bitmap, read through the NTFS library.
#include "engine/carve/used_space/used_space.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/base/job_flags.h"
#include "engine/disk/tables/partition_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/fs/ntfs_undelete/ntfs_volume_session.h"

// Takes the clusters marked in the NTFS bitmap out of the ranges to carve. The bitmap is walked
// byte by byte in ascending order within a session on the partition, which is closed even when the
// walk stops early. The cluster size in bytes is returned, or 0 if the volume cannot be opened or
// a bitmap byte is refused.
u32 ntfs_remove_used_space(disk_record* disk, const partition_record* partition, scan_range* list) {
  dir_session session{};
  if (open_ntfs_dir_session(&session, disk, partition, 0, &carving_stop_requested) != 0) {
    engine_log_partition(disk, partition);
    engine_log_error("Can't open filesystem. Filesystem seems damaged.\n");
    return 0;
  }
  engine_log_trace("ntfs_remove_used_space\n");
  ntfs_session_private* v = ntfs_private_of(&session);
  const u32 cluster_bytes = v->volume->cluster_size;
  const u64 clusters = static_cast<u64>(v->volume->nr_clusters);
  u32 answer = cluster_bytes;
  {
    used_runs runs(list, cluster_bytes);
    for (u64 byte = 0; byte * 8 < clusters; ++byte) {
      // A bitmap byte that cannot be read counts as free: its clusters are carved.
      const int value = ntfs_bitmap_byte(v, byte, false);
      if (value < 0) {
        engine_log_error("Couldn't open $Bitmap\n");
        answer = 0;
        break;
      }
      // The lowest bit is the lowest cluster. The last byte may have bits past the volume's end:
      // with 10 clusters, only bits 0 and 1 of byte 1 count.
      for (unsigned bit = 0; bit < 8 && byte * 8 + bit < clusters; ++bit)
        if ((static_cast<unsigned>(value) >> bit) & 1u) runs.add(partition->part_offset + (byte * 8 + bit) * cluster_bytes);
    }
  }
  close_ntfs_dir_session(&session);
  return answer;
}
