#pragma once
// The library's mount reads $UpCase and $AttrDef whole, whatever sizes their records give: a
// damaged record would have a 32-bit process ask for gigabytes. Both tables have fixed sizes
// on every NTFS version (128 KiB and a few KiB), so larger ones are refused before the mount.
#include "engine/disk/base/engine_types.h"

struct ntfs_device_target;

constexpr u64 NTFS_UPCASE_MAX_BYTES = 128 * 1024;
constexpr u64 NTFS_ATTRDEF_MAX_BYTES = 64 * 1024;

// False (errno EINVAL, a log line) when a table is larger than the limit; true otherwise,
// also when the records cannot be read (the mount then reports that itself).
bool ntfs_mount_sizes_fit(ntfs_device_target* target);
