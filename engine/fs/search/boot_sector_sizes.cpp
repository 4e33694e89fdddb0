/*
 * Reads the sector size each boot sector claims and gathers the claims over a walk.
 * note_boot_sector keeps the first claim and sets disagree, which is not cleared here, once a
 * different one arrives; larger_agreed_size then returns a size only if it exceeds the current
 * one. Sectors without a plausible claim do not count.
 */
#include "engine/fs/search/boot_sector_sizes.h"

#include <cstring>

#include "ondisk/byte_order.h"

namespace {

constexpr u32 SMALLEST = 512;
constexpr u32 LARGEST = 4096;

bool power_of_two(u32 value) { return value != 0 && (value & (value - 1)) == 0; }
bool plausible(u32 size) { return power_of_two(size) && size >= SMALLEST && size <= LARGEST; }

// The fields every FAT boot sector needs before its bytes per sector can be believed.
bool fat_boot_sector(const u8* b) {
  const bool jump = (b[0] == 0xEB && b[2] == 0x90) || b[0] == 0xE9;
  const u8 media = b[21];
  return jump && (b[16] == 1 || b[16] == 2) && power_of_two(b[13]) && le16(b + 14) != 0 &&
         (media == 0xF0 || media >= 0xF8);
}

}  // namespace

u32 boot_sector_claimed_size(const u8* b) {
  if (b[510] != 0x55 || b[511] != 0xAA) return 0;
  if (std::memcmp(b + 3, "EXFAT   ", 8) == 0) {
    // exFAT stores the size as a power of two: 9 gives 512 and 12 gives 4096. The range check
    // comes before the shift.
    const u32 shift = b[108];
    return shift >= 9 && shift <= 12 ? 1u << shift : 0;
  }
  const u32 size = le16(b + 11);
  if (!plausible(size)) return 0;
  if (std::memcmp(b + 3, "NTFS    ", 8) == 0) return size;
  return fat_boot_sector(b) ? size : 0;
}

void note_boot_sector(boot_sector_sizes* sizes, const u8* sector) {
  const u32 claimed = boot_sector_claimed_size(sector);
  if (claimed == 0) return;
  if (sizes->claimed == 0)
    sizes->claimed = claimed;
  else if (sizes->claimed != claimed)
    sizes->disagree = true;
}

u32 larger_agreed_size(const boot_sector_sizes& sizes, u32 current) {
  return !sizes.disagree && sizes.claimed > current ? sizes.claimed : 0;
}
