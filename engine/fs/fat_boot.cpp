// FAT boot sector: layout, validity test, partition check, description and the search builder.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ondisk/byte_order.h"
#include "engine/disk/device/chs.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_description.h"
#include "engine/disk/tables/partition_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/base/text_util.h"
#include "engine/fs/fat.h"
#include "engine/fs/recogniser_util.h"
#include "engine/fs/type_guids.h"

namespace {

// Both limits are exclusive: 4084 clusters make a FAT12 and 4085 a FAT16, 65524 still a FAT16 and
// 65525 a FAT32.
constexpr u32 FAT12_MAX_CLUSTERS = 4085;
constexpr u32 FAT16_MAX_CLUSTERS = 65525;

// A check message: into the text page and the log at the given level.
void report(unsigned level, const char* format, ...) KV_PRINTF(2, 3);
// The text is formatted once, so the page and the log get the same words. It is handed on through
// "%s", so a percent sign in the finished text is not read as a format again.
void report(unsigned level, const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  format_text_v(text, sizeof text, format, args);
  va_end(args);
  text_buffer_add("%s", text);
  engine_log_at_level(level, "%s", text);
}

bool valid_cluster_size(u32 sectors) { return sectors >= 1 && sectors <= 128 && is_power_of_two(sectors); }

// An entry takes 32 bytes, so 16 of them fill 512 bytes; any other multiple would end the root
// directory inside a sector. Zero is bad for FAT12 and FAT16 only: test_FAT demands zero for
// FAT32.
bool bad_root_entries(const fat_layout& f) { return f.dir_entries == 0 || f.dir_entries % 16 != 0; }

// The range test comes first, so strchr never sees a zero byte, which would match the terminator
// of its list. Lower case passes; bytes from 0x80 up do not.
bool label_char_allowed(u8 c) {
  return c >= 0x20 && c < 0x80 && std::strchr("\"*/:<>?\\|", c) == nullptr;
}

}  // namespace

// Reads the fields without judging them, so a caller must test the result before relying on it.
// Example: 512-byte sectors, 4 per cluster, 1 reserved, 2 FATs of 200, 512 root entries and 204800
// sectors give a root directory of 32 sectors, start_data 1 + 400 + 32 = 433 and 204367 / 4 =
// 51091 clusters, a FAT16.
void fat_read_layout(const u8* b, fat_layout* f) {
  std::memset(f, 0, sizeof *f);
  f->sector_size = le16(b + 11);
  f->cluster_size = b[13];
  f->reserved = le16(b + 14);
  f->fats = b[16];
  f->dir_entries = le16(b + 17);
  f->sectors16 = le16(b + 19);
  // FAT32 leaves the 16-bit length at 0 and keeps a 32-bit one at 36. On FAT12 and FAT16 those
  // later bytes mean something else, which is why test_FAT refuses a zero at 22 for them.
  f->fat_length = le16(b + 22) != 0 ? le16(b + 22) : le32(b + 36);
  f->sectors = f->sectors16 != 0 ? f->sectors16 : le32(b + 32);
  // Stops before the divisions below. The derived fields and kind then keep the 0 that memset gave
  // them.
  if (f->sector_size == 0 || f->cluster_size == 0) return;
  // Rounded up to whole sectors: 512 entries are 16384 bytes, or 32 sectors of 512. A FAT32 with
  // no fixed entries gets 0.
  f->root_dir_sectors = (static_cast<u64>(f->dir_entries) * 32 + f->sector_size - 1) / f->sector_size;
  f->start_data = f->reserved + static_cast<u64>(f->fats) * f->fat_length + f->root_dir_sectors;
  // A data area that starts at or past the end holds no cluster (rather than a wrapped count).
  f->clusters = f->sectors > f->start_data ? (f->sectors - f->start_data) / f->cluster_size : 0;
  // The cluster count alone decides the kind; the type text in the sector has no say. An
  // impossible layout has 0 clusters and reads as FAT12, but test_FAT refuses it before it looks
  // at kind.
  f->kind = f->clusters < FAT12_MAX_CLUSTERS ? UP_FAT12 : f->clusters < FAT16_MAX_CLUSTERS ? UP_FAT16 : UP_FAT32;
}

// Returns 0 when the sector can start a FAT volume, 1 when not. Oddities are only reported, while
// faults that make the layout unusable return at once. upart_type is set as soon as the checks of
// its kind pass, so it may have changed even when a later size check returns 1.
int test_FAT(int dump, const u8* b, disk_record* disk, partition_record* partition, int verbose) {
  // A sector without the 0xAA55 mark, a jump opcode or one or two FATs is refused without a
  // message. Only a sector that gets past this line is logged.
  if (le16(b + 510) != 0xAA55 || (b[0] != 0xEB && b[0] != 0xE9) || (b[16] != 1 && b[16] != 2)) return 1;
  if (verbose > 1 || dump != 0) {
    engine_log_trace("test_FAT\n");
    engine_log_partition(disk, partition);
  }
  if (dump != 0) engine_log_hex_dump(b, 512);
  // A short jump (0xEB) takes two bytes and is followed by a no-operation, 0x90. A near jump
  // (0xE9) uses all three bytes, so its third can hold anything.
  if (!((b[0] == 0xEB && b[2] == 0x90) || b[0] == 0xE9)) {
    report(LOG_ERROR, "check_FAT: Bad jump in FAT partition\n");
    return 1;
  }
  fat_layout f;
  fat_read_layout(b, &f);
  if (!valid_cluster_size(f.cluster_size)) {
    report(LOG_ERROR, "check_FAT: Bad number of sectors per cluster\n");
    return 1;
  }
  if (f.fats == 1) report(LOG_WARNING, "check_FAT: Unusual, only one FAT\n");
  const u32 media = b[21];
  // 0xF8 passes without a word, 0xF0 and 0xF9 to 0xFF pass with a warning, and the rest, such as
  // 0xF1 or 0x00, is refused.
  if (media == 0xF0 || media >= 0xF9) {
    report(LOG_WARNING, "check_FAT: Unusual media descriptor (0x%2x!=0xf8)\n", media);
  } else if (media != 0xF8) {
    report(LOG_ERROR, "check_FAT: Bad media descriptor (0x%2x!=0xf8)\n", media);
    return 1;
  }
  // Partition sizes below are divided by this sector size and compared in sectors, so the two must
  // agree.
  if (f.sector_size != disk->sector_size) {
    report(LOG_ERROR, "check_FAT: number of bytes per sector mismatches %u (FAT) != %u (HD)\n", f.sector_size,
           disk->sector_size);
    return 1;
  }
  if (f.sectors <= f.start_data) {
    report(LOG_ERROR, "check_FAT: Incorrect size of partition\n");
    return 1;
  }
  if (verbose > 1) engine_log_info("number of cluster = %lu\n", static_cast<unsigned long>(f.clusters));
  const u64 fat1 = f.reserved;
  // With a single FAT, fat2 falls on fat1, so fat2 + fat_length is the sector after the last FAT
  // in both cases.
  const u64 fat2 = f.fats > 1 ? fat1 + f.fat_length : fat1;
  const u64 ss = f.sector_size;
  u64 start_rootdir = 0;
  u64 calculated = 0;
  if (f.kind == UP_FAT12) {
    if (verbose > 0) log_found_at(disk, partition, "FAT12 at %u/%u/%u\n");
    if (f.sectors16 == 0) report(LOG_ERROR, "check_FAT: Incorrect size of partition\n");
    if (f.reserved != 1)
      report(LOG_WARNING, "check_FAT: Unusual number of reserved sectors %u (FAT), should be 1.\n", f.reserved);
    if (bad_root_entries(f)) {
      report(LOG_ERROR, "check_FAT: Bad number of entries in root dir\n");
      return 1;
    }
    // A zero here means fat_length was taken from the 32-bit field, which only FAT32 has. The
    // bound of 256 is loose: 4084 clusters and the 2 spare entries need 6129 bytes, which is 12
    // sectors of 512.
    if (le16(b + 22) == 0 || le16(b + 22) > 256) {
      report(LOG_ERROR, "check_FAT: Incorrect number of sectors per FAT\n");
      return 1;
    }
    partition->upart_type = UP_FAT12;
    if (std::memcmp(b + 54, "FAT12   ", 8) != 0) report(LOG_WARNING, "Should be marked as FAT12\n");
    start_rootdir = fat2 + f.fat_length;
    // The sectors that the FAT needs for its clusters; adding one sector's worth of entries (2/3
    // of its bytes) makes the division round up. For 2847 clusters and 512 bytes: 2847 + 1 + 341 =
    // 3189 entries, 4783 bytes, 9 sectors.
    calculated = ((f.clusters + 1 + (2 * ss) / 3) * 3 / 2) / ss;
  } else if (f.kind == UP_FAT16) {
    if (verbose > 0) log_found_at(disk, partition, "FAT16 at %u/%u/%u\n");
    if (f.reserved != 1)
      report(LOG_WARNING, "check_FAT: Unusual number of reserved sectors %u (FAT), should be 1.\n", f.reserved);
    if (le16(b + 22) == 0) {
      report(LOG_ERROR, "check_FAT: Incorrect number of sectors per FAT\n");
      return 1;
    }
    if (bad_root_entries(f)) {
      report(LOG_ERROR, "check_FAT: Bad number of entries in root dir\n");
      return 1;
    }
    partition->upart_type = UP_FAT16;
    if (std::memcmp(b + 54, "FAT16   ", 8) != 0) report(LOG_WARNING, "Should be marked as FAT16\n");
    start_rootdir = fat2 + f.fat_length;
    // The same sum with 2 bytes an entry: 51091 clusters give (2 * (51091 + 256) + 2) / 512 = 200
    // sectors.
    calculated = (2 * (f.clusters + ss / 2) + 2) / ss;
  } else {
    if (verbose > 0) log_found_at(disk, partition, "FAT32 at %u/%u/%u\n");
    if (f.sectors16 != 0) {
      report(LOG_ERROR, "check_FAT: Incorrect size of partition\n");
      return 1;
    }
    // The root directory of a FAT32 is a cluster chain, so it has no fixed entries, and start_data
    // follows the FATs directly.
    if (f.dir_entries != 0) {
      report(LOG_ERROR, "check_FAT: Bad number of entries in root dir\n");
      return 1;
    }
    if (b[42] != 0 || b[43] != 0) report(LOG_ERROR, "check_FAT: Bad FAT32 version, should be 0.0\n");
    const u32 root_cluster = le32(b + 44);
    // Cluster numbers begin at 2, so N clusters are numbered 2 to N + 1. The test also keeps the
    // subtraction of 2 below from wrapping.
    if (root_cluster < 2 || root_cluster >= f.clusters + 2) {
      report(LOG_ERROR, "Bad root_cluster\n");
      return 1;
    }
    start_rootdir = f.start_data + static_cast<u64>(root_cluster - 2) * f.cluster_size;
    partition->upart_type = UP_FAT32;
    if (std::memcmp(b + 82, "FAT32   ", 8) != 0) report(LOG_WARNING, "Should be marked as FAT32\n");
    // With 4 bytes an entry, 100000 clusters give (4 * (100000 + 128) + 4) / 512 = 782 sectors.
    calculated = (4 * (f.clusters + ss / 4) + 4) / ss;
  }
  // A part_size of 0 gives nothing to compare with, and the test is passed over. A file system
  // smaller than its partition is accepted and only noted in the log.
  if (partition->part_size != 0) {
    // Compared in 64 bits: a partition of 2^32 sectors or more still bounds its file system.
    const u64 partition_sectors = partition->part_size / ss;
    if (f.sectors > partition_sectors) {
      text_buffer_add("Error: size boot_sector %lu > partition %lu\n", static_cast<unsigned long>(f.sectors),
                      static_cast<unsigned long>(partition_sectors));
      engine_log_error("test_FAT size boot_sector %lu > partition %lu\n", static_cast<unsigned long>(f.sectors),
                       static_cast<unsigned long>(partition_sectors));
      return 1;
    }
    if (verbose > 0 && f.sectors != partition_sectors)
      engine_log_info("Info: size boot_sector %lu, partition %lu\n", static_cast<unsigned long>(f.sectors),
                      static_cast<unsigned long>(partition_sectors));
  }
  if (verbose > 0) {
    // The last sector of the last whole cluster. Sectors left over at the end that do not fill a
    // cluster lie after it, so it can be below f.sectors - 1.
    const u64 data_end = f.start_data + f.clusters * f.cluster_size - 1;
    engine_log_info("FAT1 : %lu-%lu\n", static_cast<unsigned long>(fat1),
                    static_cast<unsigned long>(fat1 + f.fat_length - 1));
    engine_log_info("FAT2 : %lu-%lu\n", static_cast<unsigned long>(fat2),
                    static_cast<unsigned long>(fat2 + f.fat_length - 1));
    engine_log_info("start_rootdir : %lu", static_cast<unsigned long>(start_rootdir));
    if (f.kind == UP_FAT32) engine_log_info(" root cluster : %u", le32(b + 44));
    engine_log_info("\nData : %lu-%lu\n", static_cast<unsigned long>(f.start_data),
                    static_cast<unsigned long>(data_end));
    engine_log_info("sectors : %lu\n", static_cast<unsigned long>(f.sectors));
    engine_log_info("cluster_size : %u\n", f.cluster_size);
    engine_log_info("no_of_cluster : %lu (2 - %lu)\n", static_cast<unsigned long>(f.clusters),
                    static_cast<unsigned long>(f.clusters + 1));
    engine_log_info("fat_length %lu calculated %lu\n", static_cast<unsigned long>(f.fat_length),
                    static_cast<unsigned long>(calculated));
  }
  // A FAT longer than needed is accepted, a shorter one could not hold an entry for each cluster.
  // The test follows the verbose log so that both lengths can be read there when it refuses.
  if (f.fat_length < calculated) {
    text_buffer_add("check_FAT: Incorrect number of sectors per FAT\n");
    return 1;
  }
  // The result is not used: whatever comp_FAT returns, the boot sector passes.
  if (f.fats > 1) comp_FAT(disk, partition, f.fat_length, f.reserved);
  return 0;
}

// Reads the start of the partition, tests it and, only on success, fills in the label, block size
// and text. set_FAT_info picks its branch by the upart_type that test_FAT has just stored, so the
// order of the two calls matters.
int check_FAT(disk_record* disk, partition_record* partition, int verbose) {
  // At least 1536 bytes, so the boot sector's fixed offsets and the FSInfo fields are inside.
  const u32 read_size = 3 * disk->sector_size;
  recogniser_buffer buffer(read_size < 1536 ? 1536 : read_size);
  if (!read_whole(disk, buffer.data(), read_size, partition->part_offset)) {
    report(LOG_ERROR, "check_FAT: can't read FAT boot sector\n");
    return 1;
  }
  if (test_FAT(0, buffer.data(), disk, partition, verbose) == 0) {
    set_FAT_info(partition, buffer.data());
    return 0;
  }
  if (verbose > 0) {
    engine_log_error("\n\ntest_FAT()\n");
    engine_log_partition(disk, partition);
    // The FSInfo sector is looked for one boot sector further on. The kind is whatever upart_type
    // holds after the refusal, which can be the value from before the test.
    dump_fat_boot_sector(buffer.data(), boot_sector_bytes(disk), partition->upart_type);
  }
  return 1;
}

// Describes a boot sector that has already been tested: upart_type must be set, and the fields of
// b are taken as they are. Returns 1 only for a kind that is not FAT.
int set_FAT_info(partition_record* partition, const u8* b) {
  // Cleared first, so a FAT32 or a sector without a label does not keep an earlier one.
  partition->volume_label[0] = '\0';
  partition->blocksize = static_cast<u32>(le16(b + 11)) * b[13];
  switch (partition->upart_type) {
    case UP_FAT12:
    case UP_FAT16:
      format_text(partition->info_text, sizeof partition->info_text, "%s, blocksize=%u",
                  partition->upart_type == UP_FAT12 ? "FAT12" : "FAT16", partition->blocksize);
      // The extended boot signature 0x29 says that the serial number and the 11-byte label at 43
      // are present; without it those bytes may be boot code.
      if (b[38] == 0x29) {
        copy_volume_label(reinterpret_cast<const char*>(b + 43), partition, 11);
        // The label is kept whole or not at all: one refused character before the first zero byte
        // empties it.
        for (int i = 0; i < 11 && b[43 + i] != 0; ++i)
          if (!label_char_allowed(b[43 + i])) {
            partition->volume_label[0] = '\0';
            break;
          }
      }
      return 0;
    case UP_FAT32:
      format_text(partition->info_text, sizeof partition->info_text,
                  partition->boot_offset != 0 ? "FAT32 found using backup sector, blocksize=%u" : "FAT32, blocksize=%u",
                  partition->blocksize);
      return 0;
    default:
      engine_log_critical("set_FAT_info unknown upart_type\n");
      return 1;
  }
}

// Turns a boot sector found at part_offset into a partition record: size, types, description and,
// for a backup sector, the true start. Each refusal for position or size comes before part_size is
// written, though test_FAT may already have set upart_type.
int recover_FAT(const u8* b, partition_record* partition, disk_record* disk, int verbose, int dump, int backup) {
  if (test_FAT(dump, b, disk, partition, verbose) != 0) return 1;
  fat_layout f;
  fat_read_layout(b, &f);
  const u64 size = f.sectors * f.sector_size;
  // A FAT32 backup boot sector lies backup_boot sectors after the volume's start.
  const bool from_backup = backup > 0 && partition->upart_type == UP_FAT32;
  const u64 backup_position = static_cast<u64>(le16(b + 50)) * f.sector_size;
  // A zero distance would name the main boot sector, and one larger than part_offset would wrap
  // the subtraction. Example: backup_boot 6 with 512-byte sectors is 3072 bytes, so a copy found
  // at 1051648 puts the start at 1048576.
  if (from_backup && (backup_position == 0 || backup_position > partition->part_offset)) return 1;
  const u64 start = from_backup ? partition->part_offset - backup_position : partition->part_offset;
  u64 end = 0;
  // The volume must end within the disk, counted from its real start and not from the backup. A
  // disk_size of 0 turns the comparison off.
  if (!add_u64(start, size, &end) || (disk->disk_size != 0 && end > disk->disk_size)) return 1;
  partition->part_size = size;
  partition->boot_origin_offset = 0;
  partition->boot_offset = 0;
  partition->boot_size = 512;
  set_FAT_info(partition, b);
  const u64 last_cylinder = chs_cylinder_of_offset(disk, partition->part_offset + size - 1);
  switch (partition->upart_type) {
    case UP_FAT12:
      if (verbose != 0 || dump != 0) log_found_at(disk, partition, "\nFAT12 at %u/%u/%u\n");
      partition->type_i386 = 0x01;
      break;
    case UP_FAT16:
      if (verbose != 0 || dump != 0) log_found_at(disk, partition, "\nFAT16 at %u/%u/%u\n");
      // Type 0x04 is for volumes whose sector count fits the 16-bit field, 0x06 for larger ones,
      // and 0x0E, the LBA form, once the end lies past cylinder 1024. FAT32 below has the same
      // choice between 0x0B and 0x0C.
      partition->type_i386 = f.sectors16 != 0 ? 0x04 : last_cylinder > 1024 ? 0x0E : 0x06;
      break;
    case UP_FAT32:
      if (verbose != 0 || dump != 0) log_found_at(disk, partition, "\nFAT32 at %u/%u/%u\n");
      partition->type_i386 = last_cylinder > 1024 ? 0x0C : 0x0B;
      partition->type_mac = 13;
      break;
    default:
      engine_log_critical("recover_FAT unknown FAT type\n");
      return 1;
  }
  copy_guid(guid_basic_data, partition->type_guid);
  // Moved last, since the log lines above give the place where the sector was found. From here
  // boot_offset is the distance from the new start to the boot sector that was used.
  if (from_backup) {
    partition->part_offset = start;
    partition->boot_offset = backup_position;
  }
  return 0;
}
