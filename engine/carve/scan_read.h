#pragma once
// The passes' disk reads. Whatever a read did not deliver is zeroed, so that neither carved files
// nor header tests ever see the bytes of an earlier read.
#include "engine/disk/base/engine_types.h"

struct disk_record;

constexpr u32 SCAN_READ_SIZE = 524288;

// Returns the number of bytes the disk delivered.
u32 read_scan_area(disk_record* disk, u8* buffer, u32 count, u64 offset);
