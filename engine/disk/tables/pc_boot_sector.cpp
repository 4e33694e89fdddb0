// Sector 0 operations of the PC scheme besides the table: fresh boot code, clearing, and telling
// a protective MBR.
#include <cstring>
#include <vector>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/pc_boot_code.h"
#include "engine/disk/tables/pc_table.h"

namespace {

// The first sector (at least 512 bytes, whole on larger sectors); false when unreadable.
bool read_first_sector(disk_record* disk, std::vector<u8>& sector) {
  sector.assign(boot_sector_bytes(disk), 0);
  const u32 size = static_cast<u32>(sector.size());
  if (disk->read_at(disk, sector.data(), size, 0) == static_cast<int>(size)) return true;
  engine_log_error("\nPartition: Read error\n");
  return false;
}

bool write_first_sector(disk_record* disk, const std::vector<u8>& sector) {
  const u32 size = static_cast<u32>(sector.size());
  return disk->write_at(disk, sector.data(), size, 0) == static_cast<int>(size);
}

}  // namespace

bool pc_sector_is_protective(const u8* sector) {
  if (!pc_has_endmark(sector)) return false;
  for (unsigned i = 0; i < PC_ENTRY_COUNT; ++i)
    if (pc_entry(sector, i)[PC_ENT_TYPE] == PC_TYPE_GPT_PROTECTIVE) return true;
  return false;
}

bool has_protective_mbr(disk_record* disk) {
  std::vector<u8> sector(boot_sector_bytes(disk), 0);
  const u32 size = static_cast<u32>(sector.size());
  return disk->read_at(disk, sector.data(), size, 0) == static_cast<int>(size) &&
         pc_sector_is_protective(sector.data());
}

int write_boot_code_i386(disk_record* disk) {
  std::vector<u8> sector;
  // Without the table as it is, new boot code would go out with an empty table.
  if (!read_first_sector(disk, sector)) return 1;
  std::memcpy(sector.data(), pc_boot_code, PC_BOOT_CODE_SIZE);
  sector[PC_ENDMARK_OFFSET] = 0x55;
  sector[PC_ENDMARK_OFFSET + 1] = 0xAA;
  if (!write_first_sector(disk, sector)) return 1;
  return disk->flush(disk) == 0 ? 0 : 1;
}

int erase_table_i386(disk_record* disk) {
  std::vector<u8> sector;
  if (!read_first_sector(disk, sector)) std::fill(sector.begin(), sector.end(), 0);
  std::memset(sector.data() + PC_TABLE_OFFSET, 0, PC_ENTRY_COUNT * PC_ENTRY_SIZE);
  if (!write_first_sector(disk, sector)) return 1;
  std::vector<u8> header(disk->sector_size, 0);
  const u32 size = static_cast<u32>(header.size());
  if (size >= 8 && disk->read_at(disk, header.data(), size, disk->sector_size) == static_cast<int>(size) &&
      std::memcmp(header.data(), "EFI PART", 8) == 0) {
    std::memset(header.data(), 0, 8);
    disk->write_at(disk, header.data(), size, disk->sector_size);
  }
  disk->flush(disk);
  return 0;
}
