#pragma once
// The head-count guess from where a table's partitions start and end, and the unit a disk's
// positions are shown in.
#include "engine/disk/base/engine_types.h"

struct disk_record;
struct disk_list;
struct partition_list;

int get_geometry_from_list_part_aux(const disk_record* disk, const partition_list* list, int verbose);
u32 guess_heads_from_partitions(const disk_record* disk, const partition_list* list, int verbose);
// Geometry from the disk's scheme's view of sector 0, cylinders from the size.
void geometry_from_scheme(const u8* first_sector, disk_record* disk, int verbose);
void update_geometry_from_table(disk_record* disk);
void update_all_geometry_from_table(disk_list* list);

// Sectors for GPT and Humax disks and for 1-head, 1-sector geometries; CHS otherwise.
void choose_display_unit(disk_record* disk);
