// FAT boot-sector dumps for the log, alone or two side by side.
#include "ondisk/byte_order.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/fs/fat.h"

namespace {

// FSInfo holds this value when the free count or the next free cluster is not known.
constexpr u32 FSINFO_UNSET = 0xFFFFFFFF;

// One line per field: the name padded to 13 columns, then the value of each boot sector.
struct fat_field {
  // The padding is part of the string, as log_fields adds none; a new name must be filled up to
  // the same width.
  const char* name;
  unsigned offset;
  unsigned width;  // 1, 2 or 4 bytes
  bool hex;
};

// Both callers pass the length 12 as a number, so a field added here also needs that number
// changed there.
constexpr fat_field common_fields[] = {
    {"sector_size  ", 11, 2, false}, {"cluster_size ", 13, 1, false}, {"reserved     ", 14, 2, false},
    {"fats         ", 16, 1, false}, {"dir_entries  ", 17, 2, false}, {"sectors      ", 19, 2, false},
    {"media        ", 21, 1, true},  {"fat_length   ", 22, 2, false}, {"secs_track   ", 24, 2, false},
    {"heads        ", 26, 2, false}, {"hidden       ", 28, 4, false}, {"total_sect   ", 32, 4, false},
};
// Logged in two parts, the first 2 and the last 3, with the version between them. A field put in
// before root_cluster moves that split.
constexpr fat_field fat32_fields[] = {
    {"fat32_length ", 36, 4, false}, {"flags        ", 40, 2, true},  {"root_cluster ", 44, 4, false},
    {"info_sector  ", 48, 2, false}, {"backup_boot  ", 50, 2, false},
};

// A width other than 1 or 2 is read as 4 bytes.
u32 field_value(const u8* b, const fat_field& f) {
  return f.width == 1 ? b[f.offset] : f.width == 2 ? le16(b + f.offset) : le32(b + f.offset);
}

// The result is used as a log format with exactly one unsigned argument, so each string must keep
// a single conversion.
const char* value_format(const fat_field& f) { return !f.hex ? "%u" : f.width == 1 ? "%02X" : "%04X"; }

// Logs the fields of one or two boot sectors (b may be null).
void log_fields(const fat_field* fields, unsigned count, const u8* a, const u8* b) {
  for (unsigned i = 0; i < count; ++i) {
    engine_log_info("%s", fields[i].name);
    engine_log_info(value_format(fields[i]), field_value(a, fields[i]));
    if (b != nullptr) {
      engine_log_info(" ");
      engine_log_info(value_format(fields[i]), field_value(b, fields[i]));
    }
    engine_log_info("\n");
  }
}

// The FAT32 fields: version goes between flags and root_cluster.
void log_fat32_fields(const u8* a, const u8* b) {
  log_fields(fat32_fields, 2, a, b);
  if (b == nullptr)
    engine_log_info("version      %u.%u\n", a[42], a[43]);
  else
    engine_log_info("version      %u.%u  %u.%u\n", a[42], a[43], b[42], b[43]);
  // Starts at root_cluster, the third entry.
  log_fields(fat32_fields + 2, 3, a, b);
}

void log_fsinfo_value(u32 value, const char* separator) {
  if (value == FSINFO_UNSET)
    engine_log_info("uninitialised%s", separator);
  else
    engine_log_info("%lu%s", static_cast<unsigned long>(value), separator);
}

}  // namespace

// For a FAT32 the buffer must reach 496 bytes past fsinfo_offset: with an offset of 512, bytes
// 1000 to 1007 are read. For other kinds the offset is not used.
void dump_fat_boot_sector(const u8* b, u32 fsinfo_offset, int kind) {
  log_fields(common_fields, 12, b, nullptr);
  if (kind != UP_FAT32) return;
  log_fat32_fields(b, nullptr);
  const u8* info = b + fsinfo_offset;
  engine_log_info("free_count   ");
  log_fsinfo_value(le32(info + 488), "\n");
  engine_log_info("next_free    ");
  log_fsinfo_value(le32(info + 492), "\n");
}

// Logs the values of a and b next to each other and leaves the comparing to the reader: 0 means
// that the kind was known, not that the sectors are equal. For an unknown kind it returns 1 before
// anything is logged.
int compare_fat_boot_sectors(const u8* a, const u8* b, int kind, u32 fsinfo_offset) {
  switch (kind) {
    case UP_FAT12: engine_log_info("\nFAT12\n"); break;
    case UP_FAT16: engine_log_info("\nFAT16\n"); break;
    case UP_FAT32: engine_log_info("\nFAT32\n"); break;
    default: return 1;
  }
  log_fields(common_fields, 12, a, b);
  if (kind == UP_FAT32) {
    log_fat32_fields(a, b);
    // One offset serves both, so each buffer must hold its FSInfo at the same distance from its
    // boot sector.
    const u8* info_a = a + fsinfo_offset;
    const u8* info_b = b + fsinfo_offset;
    engine_log_info("free_count   ");
    log_fsinfo_value(le32(info_a + 488), " ");
    log_fsinfo_value(le32(info_b + 488), "");
    engine_log_info("\nnext_free    ");
    log_fsinfo_value(le32(info_a + 492), " ");
    log_fsinfo_value(le32(info_b + 492), "\n");
  }
  return 0;
}
