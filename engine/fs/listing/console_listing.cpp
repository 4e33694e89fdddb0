/*
 * Prints a disk's partition table on standard output and runs the file listing for the first
 * partition of a list. The table comes from the read function of the disk's scheme; each entry is
 * described, cleaned of control characters and printed, then the list may be saved and is freed.
 * The listing half hands the partition to dir_command, with a disk redirection in place around
 * that call when the record points to a backup boot area.
 */
#include "engine/fs/listing/console_listing.h"

#include <cstdio>
#include <string>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/device/io_redirection.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/header_file.h"
#include "engine/disk/tables/partition_description.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/fs/listing/dir_command.h"
#include "engine/fs/undelete/directory_log.h"

namespace {

// Labels and descriptions come from the disk: no control character reaches the terminal.
std::string printable(const char* text) {
  std::string result = text != nullptr ? text : "";
  // The cast matters where char is signed: bytes from 0x80 up would compare as negative and UTF-8
  // text would turn into question marks.
  for (char& c : result)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return result;
}

}  // namespace

void analyse_partition_table(disk_record* disk, int verbose, int save_headers, int backup) {
  engine_log_info("\nAnalyse ");
  engine_log_info("%s\n", disk->describe(disk));
  std::printf("%s\n", printable(disk->describe(disk)).c_str());
  std::printf("     Partition\t\t\tStart        End    Size in sectors\n");
  if (disk->scheme == nullptr || disk->scheme->read_table == nullptr) return;
  // The list belongs to this function from here on, so it must be saved before it is freed at the
  // end.
  partition_list* list = disk->scheme->read_table(disk, verbose, save_headers);
  if (list == nullptr) return;
  for (const partition_list* node = list; node != nullptr; node = node->next) {
    std::printf("%s\n", printable(describe_partition(DESCRIBE_ORDER | DESCRIBE_STATUS, disk, node->part)).c_str());
    if (node->part->info_text[0] != '\0') std::printf("     %s\n", printable(node->part->info_text).c_str());
  }
  if (backup > 0) partition_save(list, disk, verbose);
  partition_list_free(list);
}

partition_list* list_partition_files(disk_record* disk, partition_list* list, int verbose, const char** command) {
  if (list == nullptr) return list;
  const partition_record* p = list->part;
  if (p->boot_offset != 0 && p->boot_size != 0) {
    // Reads of the boot area are to be served from its copy: with part_offset 1048576,
    // boot_origin_offset 0 and boot_offset 3072, the range at 1048576 is mapped to 1051648.
    const u64 origin = p->part_offset + p->boot_origin_offset;
    // A range redirected already (by a running job) is left to its owner.
    const bool added = io_redir_add_redir(disk, origin, p->boot_size, p->part_offset + p->boot_offset, nullptr) == 0;
    dir_command(p, command, disk, verbose);
    // Removed whatever dir_command returned, so that later reads see the disk as it is.
    if (added) io_redir_del_redir(disk, origin);
  } else {
    dir_command(p, command, disk, verbose);
  }
  return list;
}

void run_list_command(disk_record* disk, partition_list* list, int verbose, const char** command) {
  if (command != nullptr && *command != nullptr) list_partition_files(disk, list, verbose, command);
}
