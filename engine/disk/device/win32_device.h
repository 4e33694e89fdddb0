#pragma once
// Physical drives and drive-letter volumes through the Win32 file and device-control calls.
#include <windows.h>

#include "engine/disk/base/engine_types.h"

struct disk_record;
struct disk_geometry;

// Access data of a Win32 device.
struct win32_access {
  HANDLE handle;
  int open_mode;      // DISK_ACCESS_READ_WRITE when opened for writing
  long disk_number;   // the physical disk the device is or lives on; -1 when unknown
};

disk_record* file_test_availability_win32(const char* name, int verbose, int flags);

u32 device_sector_size_win32(HANDLE handle);
u32 probe_sector_size(HANDLE handle);
void device_geometry_win32(disk_geometry* geometry, HANDLE handle, const char* name, int verbose);
u64 disk_get_size_win32(HANDLE handle, const char* name, int verbose);
void read_device_identity(HANDLE handle, disk_record* disk, int verbose);
// The text of the calling thread's last system error, without its line end.
const char* system_error_text(DWORD error);
// The physical disk number of the device, for matching volumes to disks.
long win32_disk_number(const disk_record* disk);
