#pragma once
// The sector size that the boot sectors a walk sees claim for their disk. An image of a disk with
// 4096-byte logical sectors opened with 512-byte sectors shows FAT, NTFS and exFAT boot sectors
// that all claim 4096; the disk is then searched again in its own units.
#include "engine/disk/base/engine_types.h"

struct boot_sector_sizes {
  u32 claimed = 0;  // the size every boot sector seen so far claims, 0 before the first
  bool disagree = false;
};

// The bytes per sector that a FAT, NTFS or exFAT boot sector (512 bytes) claims, 512 to 4096, or
// 0 when the sector is none of these.
u32 boot_sector_claimed_size(const u8* sector);
// Counts the sector's claim, if it makes one.
void note_boot_sector(boot_sector_sizes* sizes, const u8* sector);
// The size every claim agreed on, when there was one and it is larger than current; else 0.
u32 larger_agreed_size(const boot_sector_sizes& sizes, u32 current);
