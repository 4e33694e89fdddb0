#pragma once
// Devices and disk images opened through a C runtime file descriptor: raw images, DOSEMU
// hard-disk images (data after a header), EWF images refused. Serves the host build too.
#include "engine/disk/base/engine_types.h"

struct disk_record;
struct disk_geometry;

// Access data of this layer.
struct file_access {
  int descriptor;
  int open_mode;  // DISK_ACCESS_READ_WRITE when opened read-write
};

// What a scheme reads of the geometry from a disk's first sector; the caller's default scheme
// supplies it, as the device layer knows no schemes.
using first_sector_geometry = void (*)(const u8* first_sector, int verbose, disk_geometry* geometry);

// Opens a device or image file with no scheme set; guess (may be null) is asked for an image's
// geometry.
disk_record* open_file_device(const char* name, int verbose, int flags, first_sector_geometry guess);

// Geometry from guess's view of sector 0 (none without a guess), cylinders from the size.
void geometry_from_first_sector(const u8* first_sector, disk_record* disk, int verbose, first_sector_geometry guess);
int warn_read_only();
