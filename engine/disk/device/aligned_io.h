#pragma once
// Whole-sector transfers at any byte position and length, over an access layer's raw
// positioned read and write. Misaligned requests go through the record's bounce buffers.
#include "engine/disk/base/engine_types.h"

struct disk_record;

using raw_read_fn = int (*)(disk_record* disk, void* buffer, u32 count, u64 offset);
using raw_write_fn = int (*)(disk_record* disk, const void* buffer, u32 count, u64 offset);

// Returns the bytes of the request that were read (short near the end of the device, where
// the rest of the caller's buffer is zeroed), or a negative value when the read failed.
int aligned_read_with(disk_record* disk, void* buffer, u32 count, u64 offset, raw_read_fn raw_read);
// Returns the bytes of the request that were written. A failed read of the covering sectors
// writes nothing and returns -1, so a partial sector is never overwritten with zeros.
int aligned_write_with(disk_record* disk, const void* buffer, u32 count, u64 offset, raw_read_fn raw_read,
                       raw_write_fn raw_write);

// 0 none, 1 host protected area, 2 device configuration overlay, 3 both.
int hpa_dco_flags(const disk_record* disk);
// Size from CHS when the device gave none; cylinder count from the size.
void fix_disk_geometry_and_size(disk_record* disk);
