// libFuzzer target for the FAT-sector detector and the directory-entry classifier: the first
// byte picks the sector size (16 bytes to 8 KiB) and the kinds allowed, the rest is the sector.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/disk/base/engine_log.h"
#include "engine/fs/fat_repair/fat_rebuild.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int quiet = engine_log_set_mask(0);
  (void)quiet;
  if (size < 1) return 0;
  const u8 flags = data[0];
  const u32 sector_size = 16u << (flags % 10);
  std::vector<u8> sector(sector_size);
  for (std::size_t i = 1; i < size && i - 1 < sector_size; ++i) sector[i - 1] = data[i];
  u64 index = 0;
  const int bits = guess_fat_sector_index(sector.data(), (flags & 0x10) != 0, (flags & 0x20) != 0,
                                          (flags & 0x40) != 0, &index, sector_size);
  if (bits != 0 && bits != 12 && bits != 16 && bits != 32) __builtin_trap();
  for (u32 at = 0; at + 32 <= sector_size; at += 32)
    if (classify_fat_dir_entry(sector.data() + at, at / 32) > 2) __builtin_trap();
  return 0;
}
