/*
 * Builds a FAT boot sector from known layout values and lets command words inspect or write it.
 * create_fat_boot_sector reads the partition's first three sectors, keeps them as the base if
 * signature and jump are present, and otherwise starts from the built-in FAT16 template. It then
 * sets the layout fields for the given kind, and only after that the volume label, which is looked
 * up through those fields. Both buffers go to rebuilt_boot_sector_menu, the one place that writes
 * to the disk.
 */
#include "engine/fs/fat_repair/fat_new_boot.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/device/io_redirection.h"
#include "engine/fs/listing/dir_command.h"
#include "ondisk/byte_order.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_description.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/fs/fat.h"
#include "engine/fs/undelete/directory_log.h"
#include "engine/fs/undelete/fat_directory.h"

namespace {

constexpr u8 BOOT_CODE[29] = {0x0E, 0x1F, 0xBE, 0x5B, 0x7C, 0xAC, 0x22, 0xC0, 0x74, 0x0B,
                              0x56, 0xB4, 0x0E, 0xBB, 0x07, 0x00, 0xCD, 0x10, 0x5E, 0xEB,
                              0xF0, 0x32, 0xE4, 0xCD, 0x16, 0xCD, 0x19, 0xEB, 0xFE};
constexpr char BOOT_MESSAGE[] =
    "This is not a bootable disk.  Please insert a bootable floppy and\r\npress any key to try again ... \r\n";
constexpr u32 FAT16_CODE_AT = 62;
// FAT32's parameter block ends at 90: the code and its message move there, and the code's
// message address with them.
constexpr u32 FAT32_CODE_AT = 90;
constexpr u32 FAT32_BACKUP_BOOT = 6;
constexpr char NO_NAME[] = "NO NAME    ";

bool has_boot_jump(const u8* b) { return (b[0] == 0xEB && b[2] == 0x90) || b[0] == 0xE9; }
bool has_signature(const u8* b) { return b[510] == 0x55 && b[511] == 0xAA; }
void put_signature(u8* b) {
  b[510] = 0x55;
  b[511] = 0xAA;
}

// The lower bound also keeps 0 away from strchr, which would match the string's terminator.
// Lower-case letters pass.
bool label_byte_allowed(u8 c) { return c >= 0x20 && c < 0x80 && std::strchr("\"*/:<>?\\|", c) == nullptr; }

// A 0 byte ends the label early and the bytes behind it go untested. A label starting with 0 is
// rejected as empty, but eleven spaces pass.
bool label_valid(const u8* label) {
  for (unsigned i = 0; i < 11 && label[i] != 0; ++i)
    if (!label_byte_allowed(label[i])) return false;
  return label[0] != 0;
}

// The volume label entry of a root directory, or null.
const u8* label_entry(const std::vector<u8>& root) {
  for (std::size_t at = 0; at + 32 <= root.size(); at += 32) {
    const u8* e = root.data() + at;
    if (e[0] == 0) break;
    // Long-name entries have attribute 0x0F, which includes the volume bit 0x08, so they must be
    // excluded before that bit can mean a label.
    if (e[0] == DELETED_MARK || (e[11] & 0x3F) == 0x0F || (e[11] & 0x08) == 0) continue;
    return e;
  }
  return nullptr;
}

// What fsck accepts: the root directory's label when it has a valid one, else "NO NAME".
void label_from_root(disk_record* disk, const partition_record* partition, const u8* rebuilt, int kind,
                     u8* label) {
  const u32 ss = disk->sector_size;
  // Sector just behind the last FAT, counted from the partition start: 1 reserved sector and two
  // FATs of 128 give 257, where a FAT12 or FAT16 root directory begins.
  const u64 fats_end = le16(rebuilt + 14) + static_cast<u64>(rebuilt[16]) *
                                                (kind == UP_FAT32 ? le32(rebuilt + 36) : le16(rebuilt + 22));
  u64 sector = fats_end;
  u64 bytes = static_cast<u64>(le16(rebuilt + 17)) * 32;
  if (kind == UP_FAT32) {
    const u32 root = le32(rebuilt + 44);
    // Data clusters are numbered from 2, so root cluster 2 starts right behind the FATs. A number
    // below 2 gives sector 0 and thereby "NO NAME". Only the root's first cluster is searched.
    sector = root >= 2 ? fats_end + static_cast<u64>(root - 2) * rebuilt[13] : 0;
    bytes = static_cast<u64>(rebuilt[13]) * ss;
  }
  std::memcpy(label, NO_NAME, 11);
  // The 2 MiB limit bounds the allocation and keeps the byte count within u32 and int.
  if (sector == 0 || bytes == 0 || bytes > 65536u * 32) return;
  std::vector<u8> root(bytes);
  if (disk->read_at(disk, root.data(), static_cast<u32>(bytes), partition->part_offset + sector * ss) !=
      static_cast<int>(bytes))
    return;
  const u8* entry = label_entry(root);
  if (entry != nullptr && label_valid(entry)) std::memcpy(label, entry, 11);
}

void set_oem_name(u8* b) {
  for (const char* kept : {"MSDOS5.0", "MSWIN4.0", "MSWIN4.1"})
    if (std::memcmp(b + 3, kept, 8) == 0) return;
  std::memcpy(b + 3, "MSWIN4.1", 8);
}

// The total the FAT can address, in 64 bits, never past the partition.
u64 total_sectors(const disk_record* disk, const partition_record* partition, int kind, u32 reserved,
                  u32 cluster_size, u32 fat_length, u32 dir_entries, u32 fats) {
  const u64 ss = disk->sector_size;
  u64 clusters = 0;
  u64 root = 0;
  if (kind == UP_FAT12) clusters = static_cast<u64>(fat_length) * ss * 2 / 3;
  if (kind == UP_FAT16) clusters = static_cast<u64>(fat_length) * (ss / 2);
  if (kind == UP_FAT32) clusters = static_cast<u64>(fat_length) * (ss / 4);
  // Entries 0 and 1 stand for no cluster: a FAT16 table of 128 sectors of 512 bytes has 32768
  // entries for 32766 clusters. A tiny FAT yields 0 instead of wrapping.
  clusters = clusters > 2 ? clusters - 2 : 0;
  if (kind != UP_FAT32) root = static_cast<u64>(dir_entries) * 32 / ss;
  u64 total = reserved + cluster_size * clusters + root + static_cast<u64>(fat_length) * fats;
  const u64 partition_sectors = partition->part_size / ss;
  // At 4 sectors per cluster that table reaches 1 + 131064 + 32 + 256 = 131353 sectors, but a 64
  // MiB partition has 131072, so the smaller figure wins.
  if (partition_sectors < total) total = partition_sectors;
  return total > 0xFFFFFFFFull ? 0xFFFFFFFFull : total;
}

}  // namespace

// Overwrites all 512 bytes of the buffer. create_fat_boot_sector replaces the layout numbers,
// names and label; mainly the serial number and the boot code with its message survive.
void fat_boot_sector_template(u8* b) {
  std::memset(b, 0, 512);
  b[0] = 0xEB;
  b[1] = 0x3C;
  b[2] = 0x90;
  std::memcpy(b + 3, "mkdosfs", 8);
  put_le16(b + 11, 512);
  b[13] = 8;
  put_le16(b + 14, 1);
  b[16] = 2;
  put_le16(b + 17, 512);
  b[21] = 0xF8;
  put_le16(b + 22, 204);
  put_le16(b + 24, 63);
  put_le16(b + 26, 255);
  b[38] = 0x29;
  const u8 serial[4] = {0xF8, 0x3F, 0x7C, 0x3E};
  std::memcpy(b + 39, serial, 4);
  std::memcpy(b + 43, "QUARNEL    ", 11);
  std::memcpy(b + 54, "FAT16   ", 8);
  std::memcpy(b + FAT16_CODE_AT, BOOT_CODE, sizeof BOOT_CODE);
  std::memcpy(b + FAT16_CODE_AT + sizeof BOOT_CODE, BOOT_MESSAGE, sizeof BOOT_MESSAGE);
  put_signature(b);
}

void dump_rebuilt_boot_sector(const disk_record* disk, int kind, const u8* current, const u8* rebuilt) {
  engine_log_info("     Rebuild Boot sector           Boot sector\n");
  engine_log_hex_compare(rebuilt, current, kind == UP_FAT32 ? 3 * disk->sector_size : 512);
}

void create_fat_boot_sector(disk_record* disk, partition_record* partition, u32 reserved, int verbose,
                            u32 dir_entries, u32 root_cluster, u32 cluster_size, u32 fat_length, int kind, u32 fats,
                            const char** command) {
  if (kind != UP_FAT12 && kind != UP_FAT16 && kind != UP_FAT32) {
    engine_log_critical("create_fat_boot_sector: severe error\n");
    engine_log_close();
    std::exit(1);
  }
  const u32 ss = disk->sector_size;
  // Each sector counts as at least 512 bytes, because bytes 510 and 511 are accessed even when the
  // disk's sectors are smaller.
  const u32 size = 3 * (ss < 512 ? 512 : ss);
  std::vector<u8> current(size);
  if (disk->read_at(disk, current.data(), size, partition->part_offset) != static_cast<int>(size)) {
    engine_log_error("create_fat_boot_sector: Can't read old boot sector\n");
    // Zeros carry no signature, so a failed read leads to the template instead of stopping the
    // rebuild.
    std::fill(current.begin(), current.end(), 0);
  }
  std::vector<u8> rebuilt(current);
  u8* b = rebuilt.data();
  const bool from_template = !has_signature(b) || !has_boot_jump(b);
  if (from_template) fat_boot_sector_template(b);

  put_le16(b + 11, static_cast<u16>(ss));
  b[16] = static_cast<u8>(fats);
  b[21] = 0xF8;
  put_le16(b + 24, static_cast<u16>(disk->geometry.sectors_per_track));
  put_le16(b + 26, static_cast<u16>(disk->geometry.heads));
  put_signature(b);
  if (!has_boot_jump(b)) {
    b[0] = 0xEB;
    b[2] = 0x90;
  }
  set_oem_name(b);
  put_le32(b + 28, static_cast<u32>(partition->part_offset / ss));
  b[13] = static_cast<u8>(cluster_size);
  put_le16(b + 14, static_cast<u16>(reserved));

  const u64 total = total_sectors(disk, partition, kind, reserved, cluster_size, fat_length, dir_entries, fats);
  // The 16-bit field holds up to 65535 sectors. From 65536 on it must be 0 and the 32-bit field
  // carries the count.
  if (total < 65536) {
    put_le16(b + 19, static_cast<u16>(total));
    put_le32(b + 32, 0);
  } else {
    put_le16(b + 19, 0);
    put_le32(b + 32, static_cast<u32>(total));
  }

  u32 label_at = 43;
  bool warn = false;
  if (kind != UP_FAT32) {
    if (b[36] < 0x80 || b[36] > 0x88) b[36] = 0x80;
    b[37] = 0;
    b[38] = 0x29;
    if (std::memcmp(b + 82, "FAT32", 5) == 0) std::memset(b + 82, ' ', 8);
    std::memcpy(b + 54, kind == UP_FAT12 ? "FAT12   " : "FAT16   ", 8);
    put_le16(b + 17, static_cast<u16>(dir_entries));
    put_le16(b + 22, static_cast<u16>(fat_length));
    warn = fat_length == 0 || dir_entries == 0;
  } else {
    if (from_template) {
      // The FAT16 template's code would sit inside the FAT32 fields.
      b[1] = FAT32_CODE_AT - 2;
      std::memmove(b + FAT32_CODE_AT, b + FAT16_CODE_AT, sizeof BOOT_CODE + sizeof BOOT_MESSAGE);
      // The message address is absolute, based on the load address 0x7C00: 0x7C00 + 90 + 29 =
      // 0x7C77.
      put_le16(b + FAT32_CODE_AT + 3, static_cast<u16>(0x7C00 + FAT32_CODE_AT + sizeof BOOT_CODE));
      // The serial number goes to its FAT32 place. This must follow the code move, whose source
      // included bytes 67 to 70, and precede the FAT length written below, which overwrites byte
      // 39.
      std::memmove(b + 67, b + 39, 4);
    }
    put_le16(b + 22, 0);
    put_le16(b + 17, 0);
    put_le32(b + 36, fat_length);
    put_le16(b + 40, 0);
    put_le16(b + 42, 0);
    put_le32(b + 44, root_cluster);
    put_le16(b + 48, 1);
    // The backup boot sectors must lie inside the reserved area, clear of the FAT.
    put_le16(b + 50, reserved >= FAT32_BACKUP_BOOT + 3 ? FAT32_BACKUP_BOOT : 0);
    std::memset(b + 52, 0, 12);
    if (b[64] < 0x80 || b[64] > 0x87) b[64] = 0x80;
    b[65] = 0;
    b[66] = 0x29;
    std::memcpy(b + 82, "FAT32   ", 8);
    b[508] = 0;
    b[509] = 0;
    u8* fsinfo = b + size / 3;
    std::memset(fsinfo, 0, 2 * size / 3);
    std::memcpy(fsinfo, "RRaA", 4);
    std::memcpy(fsinfo + 484, "rrAa", 4);
    // All ones mark the free-cluster count and next-free hint as unknown, so no clusters need
    // counting here.
    std::memset(fsinfo + 488, 0xFF, 8);
    put_signature(fsinfo);
    put_signature(b + 2 * size / 3);
    label_at = 71;
    warn = fat_length == 0 || root_cluster == 0;
  }
  // The template's own label would pass label_valid, so from_template forces the lookup. The
  // layout fields must be set by now, because label_from_root finds the root directory through
  // them.
  if (from_template || !label_valid(b + label_at)) label_from_root(disk, partition, b, kind, b + label_at);

  if (std::memcmp(rebuilt.data(), current.data(), 512) == 0) {
    engine_log_info("Extrapolated boot sector and current boot sector are identical.\n");
  } else {
    engine_log_warning("             New / Current boot sector");
    compare_fat_boot_sectors(rebuilt.data(), current.data(), kind, size / 3);
    engine_log_warning("Extrapolated boot sector and current boot sector are different.\n");
  }
  rebuilt_boot_sector_menu(command, partition, disk, verbose, kind, current.data(), rebuilt.data(), warn);
}

void rebuilt_boot_sector_menu(const char** command, partition_record* partition, disk_record* disk, int verbose,
                              int kind, const u8* current, const u8* rebuilt, bool warn) {
  const u32 ss = disk->sector_size;
  const u32 size = 3 * (ss < 512 ? 512 : ss);
  bool confirmed = false;
  for (;;) {
    const bool differ = std::memcmp(rebuilt, current, 512) != 0;
    if (differ && warn) engine_log_error("Warning: Extrapolated boot sector have incorrect values.\n");
    char action = 'Q';
    if (take_command_word(command, "list")) {
      action = 'L';
    } else if (take_command_word(command, "dump")) {
      action = 'D';
    } else if (take_command_word(command, "write")) {
      action = 'W';
    } else if (take_command_word(command, "noconfirm")) {
      confirmed = true;
      continue;
    }
    switch (action) {
      case 'D':
        dump_rebuilt_boot_sector(disk, kind, current, rebuilt);
        break;
      case 'L':
        partition->upart_type = kind;
        // While the redirection stands, dir_command sees the rebuilt sectors at the partition
        // start, with nothing written. It must be removed before the next command word.
        if (io_redir_add_redir(disk, partition->part_offset, size, 0, rebuilt) == 0) {
          dir_command(partition, command, disk, verbose);
          io_redir_del_redir(disk, partition->part_offset);
        }
        partition->upart_type = kind;
        break;
      case 'W': {
        // Identical sectors don't end the loop: "write" is passed over and the next word runs.
        if (!differ) break;
        // Returns at once, so in "write,noconfirm,write" the words after the first have no effect.
        if (!confirmed) {
          engine_log_info("Don't write new boot!\n");
          return;
        }
        const u32 reserved = le16(rebuilt + 14);
        // FAT32 writes sectors 0 to 2 in one go; with fewer than 3 reserved sectors that would run
        // into the first FAT.
        if (kind == UP_FAT32 && reserved < 3) {
          engine_log_error("Can't write new boot sector: %u reserved sectors can't hold the three FAT32 boot sectors\n",
                           reserved);
          return;
        }
        engine_log_info("Write new boot!\n");
        partition->boot_offset = 0;
        const u32 count = kind == UP_FAT32 ? size : 512;
        bool whole = disk->write_at(disk, rebuilt, count, partition->part_offset) == static_cast<int>(count);
        // Bytes 50 and 51 belong to the label on FAT12 and FAT16, hence the kind test. If the
        // first write fails, the backup sectors are left as they were.
        const u32 backup = le16(rebuilt + 50);
        if (kind == UP_FAT32 && whole && backup != 0)
          whole = disk->write_at(disk, rebuilt, count, partition->part_offset + static_cast<u64>(backup) * ss) ==
                  static_cast<int>(count);
        if (!whole) engine_log_info("Write error: Can't write new FAT boot sector\n");
        disk->flush(disk);
        return;
      }
      default:
        engine_log_info("Don't write new boot!\n");
        return;
    }
  }
}
