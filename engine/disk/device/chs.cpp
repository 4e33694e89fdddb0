/*
 * Treats a position as a mixed-radix number in which sectors run fastest, then heads, then
 * cylinders, with sectors counting from 1. offset_to_chs is put together from the three
 * single-part functions, which divide by sector size and geometry, so none of those may be zero.
 */
#include "engine/disk/device/chs.h"

#include "engine/disk/device/disk_record.h"

u32 chs_to_sector(const disk_record* disk, u32 cylinder, u32 head, u32 sector) {
  // With 255 heads and 63 sectors per track, 1/0/1 gives (1 * 255 + 0) * 63 + 1 - 1 = 16065. The
  // arithmetic is 32-bit.
  return (cylinder * disk->geometry.heads + head) * disk->geometry.sectors_per_track + sector - 1;
}

u64 chs_to_offset(const disk_record* disk, const chs_position* position) {
  // Widening the cylinder first carries the whole product in 64 bits.
  return ((static_cast<u64>(position->cylinder) * disk->geometry.heads + position->head) *
              disk->geometry.sectors_per_track +
          position->sector - 1) *
         disk->sector_size;
}

u32 chs_sector_of_offset(const disk_record* disk, u64 offset) {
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
