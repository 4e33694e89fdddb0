#pragma once
// Cylinder/head/sector arithmetic over a disk's logical geometry, and the head-count guess.
#include "engine/disk/helpers/engine_types.h"

struct disk_record;
struct partition_list;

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

int get_geometry_from_list_part_aux(const disk_record* disk, const partition_list* list, int verbose);
u32 guess_heads_from_partitions(const disk_record* disk, const partition_list* list, int verbose);
// Sectors for GPT and Humax disks and for 1-head, 1-sector geometries; CHS otherwise.
void choose_display_unit(disk_record* disk);
