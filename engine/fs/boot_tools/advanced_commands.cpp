/*
 * Runs the Advanced menu from a command string without a screen. advanced_partition_commands reads
 * the partition table, starts at the first partition and lets numbers in the string move the
 * selection, while hint_for picks the hint that fits the selected one. The hint stays in a
 * thread-local pointer that advanced_menu_hint returns after the run. The small type tests in
 * between decide by table type, by recognised file system, or by both.
 */
#include "engine/fs/boot_tools/advanced_commands.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_description.h"
#include "engine/disk/tables/partition_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/fs/fat.h"
#include "engine/fs/ntfs.h"
#include "engine/fs/type_guids.h"

namespace {

// Points at a string constant or is null, so it stays valid after the partition list is freed.
thread_local const char* menu_hint = nullptr;

constexpr const char* EXT_HINT = "Locate ext2/ext3/ext4 backup superblock";
constexpr const char* HFS_HINT = "Locate HFS/HFS+ backup volume header";
constexpr const char* PASSED_OVER[] = {"type", "boot", "copy", "list", "undelete", "superblock"};

// The order decides: a FAT or NTFS type in a PC table rules out a hint first, then an HFS table
// type counts before the recognised file system. The last HFS test therefore catches partitions
// known only by their content.
const char* hint_for(const partition_record* p) {
  const bool pc = p->scheme == &scheme_i386;
  if (pc && (partition_type_is_fat(p) || is_ntfs_pc_type(p))) return nullptr;
  if (has_hfs_type(p)) return HFS_HINT;
  if (partition_is_fat(p) || is_ntfs_partition(p) || is_ntfs_or_exfat_partition(p)) return nullptr;
  if (is_superblock_family_partition(p)) return EXT_HINT;
  if (is_hfs_partition(p) || is_hfsplus_partition(p)) return HFS_HINT;
  return nullptr;
}

// The partition whose order the number at the cursor names; the cursor moves past the number.
partition_list* select_by_number(const char** command, partition_list* list) {
  const char* text = *command;
  // strtoull alone would also take leading spaces and a sign.
  if (*text < '0' || *text > '9') return nullptr;
  // strtoull reports overflow through errno but does not clear it on success, so an old ERANGE
  // would refuse a good number.
  errno = 0;
  char* end = nullptr;
  const unsigned long long number = std::strtoull(text, &end, 10);
  while (*text != '\0' && *text != ',') ++text;
  *command = text;
  if (errno == ERANGE) return nullptr;
  for (partition_list* node = list; node != nullptr; node = node->next)
    if (node->part->order == number) return node;
  return nullptr;
}

}  // namespace

const char* advanced_menu_hint() { return menu_hint; }

int is_ntfs_or_exfat_partition(const partition_record* p) {
  return is_ntfs_pc_type(p) || p->upart_type == UP_EXFAT ? 1 : 0;
}

int has_hfs_type(const partition_record* p) {
  return (p->scheme == &scheme_i386 && p->type_i386 == 0xAF) || p->type_mac == 0xAF ||
                 std::memcmp(p->type_guid, guid_apple_hfsplus, 16) == 0
             ? 1
             : 0;
}

int is_hfs_partition(const partition_record* p) { return has_hfs_type(p) || p->upart_type == UP_HFS ? 1 : 0; }

int is_hfsplus_partition(const partition_record* p) {
  return has_hfs_type(p) || p->upart_type == UP_HFSP || p->upart_type == UP_HFSX ? 1 : 0;
}

int is_superblock_family_partition(const partition_record* p) {
  switch (p->upart_type) {
    case UP_CRAMFS:
    case UP_EXT2:
    case UP_EXT3:
    case UP_EXT4:
    case UP_JFS:
    case UP_RFS:
    case UP_RFS2:
    case UP_RFS3:
    case UP_RFS4:
    case UP_XFS:
    case UP_XFS2:
    case UP_XFS3:
    case UP_XFS4:
      return 1;
    default:
      return 0;
  }
}

int advanced_partition_commands(const char** command, disk_record* disk, int verbose) {
  engine_log_info("\nInterface Advanced\n");
  partition_list* list =
      disk->scheme != nullptr && disk->scheme->read_table != nullptr ? disk->scheme->read_table(disk, verbose, 0) : nullptr;
  engine_log_partition_list(disk, list);
  partition_list* selected = list;
  menu_hint = nullptr;
  for (;;) {
    // Set before the commands are looked at, so an empty command still leaves the first
    // partition's hint.
    if (selected != nullptr) menu_hint = hint_for(selected->part);
    if (command == nullptr || *command == nullptr) break;
    while (**command == ',') ++*command;
    bool passed = false;
    // Once a word is taken, the short circuit stops further matching, so each turn takes one item.
    // "2,type,3" selects 2, passes over "type", then selects 3.
    for (const char* word : PASSED_OVER) passed = passed || take_command_word(command, word);
    if (passed) continue;
    selected = select_by_number(command, list);
    // The end of the string, an unknown word and a number without a partition all end the loop
    // here; the last hint stays.
    if (selected == nullptr) break;
  }
  partition_list_free(list);
  return 0;
}
