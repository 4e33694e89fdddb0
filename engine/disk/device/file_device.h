#pragma once
// Devices and disk images opened through a C runtime file descriptor: raw images, DOSEMU
// hard-disk images (data after a header), EWF images refused. Serves the host build too.
#include "engine/disk/helpers/engine_types.h"

struct disk_record;

// Access data of this layer.
struct file_access {
  int descriptor;
  int open_mode;  // DISK_ACCESS_READ_WRITE when opened read-write
};

disk_record* file_test_availability(const char* name, int verbose, int flags);

// Geometry from the scheme's view of sector 0, cylinders from the size.
void geometry_from_scheme(const u8* first_sector, disk_record* disk, int verbose);
void update_geometry_from_table(disk_record* disk);
struct disk_list;
void update_all_geometry_from_table(disk_list* list);
int warn_read_only();
