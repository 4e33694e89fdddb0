#pragma once
// One boot sector, one role. NTFS, FAT32 and exFAT keep a copy of their boot sector a fixed
// distance from the first one, so a copy read alone looks like a volume of its own, and a first
// sector read as a backup makes a phantom volume ending there. The disk settles which reading
// is right: a matching copy where the partner of one reading lies, else the start the boot
// sector records for itself.
#include "engine/disk/base/engine_types.h"

struct disk_record;
struct partition_record;
class search_reader;

enum class boot_role { first, backup };

constexpr u64 NO_RECORDED_START = ~u64{0};

// False when the sector read at `at`, taken in role, plays the other role: the copy belongs
// `distance` bytes after the first sector; recorded_start is the byte offset the sector gives
// for its volume's start, or NO_RECORDED_START.
bool boot_role_confirmed(search_reader& reader, const u8* sector, u64 at, boot_role role, u64 distance,
                         u64 recorded_start);

// The role checks of the three formats, for a record a builder has just filled from the sector
// read at `at` (the builders tell the backup reading by a boot_offset other than 0).
bool ntfs_role_confirmed(search_reader& reader, const disk_record* disk, const u8* sector, u64 at,
                         const partition_record* built);
bool fat_role_confirmed(search_reader& reader, const disk_record* disk, const u8* sector, u64 at,
                        const partition_record* built);
bool exfat_role_confirmed(search_reader& reader, const disk_record* disk, const u8* sector, u64 at,
                          const partition_record* built);
