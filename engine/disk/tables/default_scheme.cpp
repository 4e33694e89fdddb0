/*
 * Opens a device or image file with the None scheme's geometry guess, then attaches that scheme; a
 * failed open returns null.
 */
#include "engine/disk/tables/default_scheme.h"

#include "engine/disk/device/disk_record.h"
#include "engine/disk/device/file_device.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/tables/partition_schemes.h"

disk_record* file_test_availability(const char* name, int verbose, int flags) {
  disk_record* disk = open_file_device(name, verbose, flags, scheme_none.guess_geometry);
  if (disk != nullptr) disk->scheme = &scheme_none;
  return disk;
}
