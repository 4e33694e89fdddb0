/*
 * Translates between byte offsets or sector numbers and cylinder/head/sector positions, using the
 * geometry and sector size in the disk record, which must be nonzero before an offset is turned
 * into a position.
 */
#pragma once
// Cylinder/head/sector arithmetic over a disk's logical geometry.
#include "engine/disk/base/engine_types.h"

struct disk_record;

struct chs_position {
  u32 cylinder;
  u32 head;
  u32 sector;  // counts from 1
};

u32 chs_to_sector(const disk_record* disk, u32 cylinder, u32 head, u32 sector);
u64 chs_to_offset(const disk_record* disk, const chs_position* position);
u32 chs_sector_of_offset(const disk_record* disk, u64 offset);
u32 chs_head_of_offset(const disk_record* disk, u64 offset);
u64 chs_cylinder_of_offset(const disk_record* disk, u64 offset);
void offset_to_chs(const disk_record* disk, u64 offset, chs_position* position);
