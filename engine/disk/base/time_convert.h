#pragma once
// DOS (FAT) and NTFS time stamps as seconds since 1970-01-01.
#include "engine/disk/base/engine_types.h"

// Seconds added to every converted DOS time (the local zone's offset); 0 until initialised.
extern int fat_time_offset;

s64 dos_time_to_unix(u16 date, u16 time);
void init_dos_timezone();
s64 ntfs_time_to_unix(u64 ntfs_time);
