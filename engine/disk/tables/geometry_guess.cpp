/*
 * Works out a disk's geometry from its partition table and picks the unit its positions are shown
 * in. The head guess tries several head counts and scores how well the partitions' starts and ends
 * fit each one. The update functions instead reread the start of the disk and let the scheme's own
 * guess interpret it. The display unit depends on the current heads and sectors per track, so a
 * later geometry change doesn't reach it by itself.
 */
#include "engine/disk/tables/geometry_guess.h"

#include <initializer_list>
#include <vector>

#include "engine/disk/base/engine_log.h"
#include "engine/disk/device/chs.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/device/file_device.h"
#include "engine/disk/tables/partition_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/tables/partition_schemes.h"

// A partition scores one point for starting at sector 1 of head 0 or 1, and a second for also
// ending on the last head. With 255 heads and 63 sectors, one covering LBA 63 to 16064 starts at
// head 1, sector 1, ends on head 254 and scores 2.
int get_geometry_from_list_part_aux(const disk_record* disk, const partition_list* list, int verbose) {
  int score = 0;
  for (const partition_list* node = list; node != nullptr; node = node->next) {
    const partition_record* part = node->part;
    u32 head = chs_head_of_offset(disk, part->part_offset);
    if (chs_sector_of_offset(disk, part->part_offset) != 1 || head > 1) continue;
    ++score;
    if (chs_head_of_offset(disk, part->part_offset + part->part_size - 1) == disk->geometry.heads - 1) {
      ++score;
      if (verbose > 1) engine_log_partition(disk, part);
    }
  }
  if (score > 0)
    engine_log_info("get_geometry_from_list_part_aux head=%u nbr=%u\n", disk->geometry.heads,
                    static_cast<unsigned>(score));
  return score;
}

u32 guess_heads_from_partitions(const disk_record* disk, const partition_list* list, int verbose) {
  // Candidates are tried on a copy, so the disk keeps its geometry; the caller gets only the head
  // count.
  disk_record scratch = *disk;
  u32 best_heads = disk->geometry.heads;
  int best_score = get_geometry_from_list_part_aux(&scratch, list, verbose);
  for (u32 heads : {8u, 16u, 32u, 64u, 128u, 240u, 255u}) {
    scratch.geometry.heads = heads;
    int score = get_geometry_from_list_part_aux(&scratch, list, verbose);
    // A tie goes to the later, larger candidate. With an empty list every score is 0 and the
    // result is 255, whatever the disk had.
    if (score >= best_score) {
      best_score = score;
      best_heads = heads;
    }
  }
  return best_heads;
}

void choose_display_unit(disk_record* disk) {
  if (disk == nullptr) return;
  bool sectors = disk->scheme == &scheme_gpt || disk->scheme == &scheme_humax ||
                 (disk->geometry.heads == 1 && disk->geometry.sectors_per_track == 1);
  disk->display_unit = sectors ? DISPLAY_SECTORS : DISPLAY_CHS;
}

void geometry_from_scheme(const u8* first_sector, disk_record* disk, int verbose) {
  geometry_from_first_sector(first_sector, disk, verbose, disk->scheme != nullptr ? disk->scheme->guess_geometry : nullptr);
}

void update_geometry_from_table(disk_record* disk) {
  // Disks whose geometry doesn't come from the table are left alone.
  if (!disk->geometry_from_table) return;
  std::vector<u8> first(boot_sector_bytes(disk));
  // After a short or failed read the old geometry stays in place.
  if (disk->read_at(disk, first.data(), static_cast<u32>(first.size()), 0) == static_cast<int>(first.size()))
    geometry_from_scheme(first.data(), disk, 1);
}

void update_all_geometry_from_table(disk_list* list) {
  for (disk_list* node = list; node != nullptr; node = node->next) update_geometry_from_table(node->disk);
}
