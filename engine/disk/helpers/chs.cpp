/*
 * Converts between byte offsets and cylinder/head/sector positions using the disk's heads, sectors
 * per track and sector size, which must all be nonzero for the divisions. On top of that
 * arithmetic it scores how well a head count fits a partition list, tries several head counts on a
 * copy of the disk, and picks the unit for showing positions.
 */
#include "engine/disk/helpers/chs.h"

#include <initializer_list>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/helpers/engine_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"

// Sectors count from 1, hence the final minus 1. With 255 heads and 63 sectors per track, 0/1/1
// gives (0 * 255 + 1) * 63 + 1 - 1 = 63.
u32 chs_to_sector(const disk_record* disk, u32 cylinder, u32 head, u32 sector) {
  return (cylinder * disk->geometry.heads + head) * disk->geometry.sectors_per_track + sector - 1;
}

u64 chs_to_offset(const disk_record* disk, const chs_position* position) {
  // Widening the cylinder first makes the whole product 64-bit, so offsets past 4 GiB keep their
  // high bits.
  return ((static_cast<u64>(position->cylinder) * disk->geometry.heads + position->head) *
              disk->geometry.sectors_per_track +
          position->sector - 1) *
         disk->sector_size;
}

u32 chs_sector_of_offset(const disk_record* disk, u64 offset) {
  // Inverse of the conversion above: offset 32256 with 512-byte sectors is sector 63, and 63 % 63
  // + 1 = 1, on head 63 / 63 = 1 of cylinder 0.
  return static_cast<u32>((offset / disk->sector_size) % disk->geometry.sectors_per_track + 1);
}

u32 chs_head_of_offset(const disk_record* disk, u64 offset) {
  return static_cast<u32>((offset / disk->sector_size / disk->geometry.sectors_per_track) % disk->geometry.heads);
}

u64 chs_cylinder_of_offset(const disk_record* disk, u64 offset) {
  return offset / disk->sector_size / disk->geometry.sectors_per_track / disk->geometry.heads;
}

void offset_to_chs(const disk_record* disk, u64 offset, chs_position* position) {
  position->cylinder = static_cast<u32>(chs_cylinder_of_offset(disk, offset));
  position->head = chs_head_of_offset(disk, offset);
  position->sector = chs_sector_of_offset(disk, offset);
}

// Scores the disk's present geometry: one point for a partition that starts on sector 1 of head 0
// or 1, and a second if its last byte lies on the last head. A partition that misses the first
// test cannot earn the second point.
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
  // The candidates are tried on a copy, so the caller's geometry stays as it was.
  disk_record scratch = *disk;
  u32 best_heads = disk->geometry.heads;
  int best_score = get_geometry_from_list_part_aux(&scratch, list, verbose);
  for (u32 heads : {8u, 16u, 32u, 64u, 128u, 240u, 255u}) {
    scratch.geometry.heads = heads;
    int score = get_geometry_from_list_part_aux(&scratch, list, verbose);
    // On a tie the later, larger head count wins. With an empty list every score is 0, so the
    // result is 255.
    if (score >= best_score) {
      best_score = score;
      best_heads = heads;
    }
  }
  return best_heads;
}

void choose_display_unit(disk_record* disk) {
  if (disk == nullptr) return;
  // Schemes are recognised by the address of their descriptor, not by content.
  bool sectors = disk->scheme == &scheme_gpt || disk->scheme == &scheme_humax ||
                 (disk->geometry.heads == 1 && disk->geometry.sectors_per_track == 1);
  disk->display_unit = sectors ? DISPLAY_SECTORS : DISPLAY_CHS;
}
