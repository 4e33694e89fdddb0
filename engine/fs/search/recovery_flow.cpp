/*
 * Runs searches of a disk, each followed by a proposed table that may be written back.
 * partition_recovery_flow repeats recovery_pass for as long as a pass answers ANSWER_SEARCH.
 * Within a pass the finds are aligned, laid out, checked, sorted and numbered before
 * interface_write decides from the command text. Each pass frees its own list, so later passes
 * share only the hints, the disk and the command pointer. use_backup must run on the written list
 * before it is freed.
 */
#include "engine/fs/search/recovery_flow.h"

#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/geometry_guess.h"
#include "engine/disk/tables/partition_description.h"
#include "engine/disk/tables/partition_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/fs/boot_tools/boot_sector_tools.h"
#include "engine/fs/search/proposed_table.h"
#include "engine/fs/search/search_walk.h"
#include "engine/fs/listing/console_listing.h"

namespace {

// Keeps the last match in list order; null when the list has no extended entry.
const partition_record* last_extended(const partition_list* list) {
  const partition_record* found = nullptr;
  for (const partition_list* node = list; node != nullptr; node = node->next)
    if (node->part->status == STATUS_EXT) found = node->part;
  return found;
}

// One search and its proposal; the answer of interface_write.
int recovery_pass(disk_record* disk, const partition_list* hints, int verbose, int dump, const char** command,
                  int align, int repair, int fast_mode) {
  partition_list* list = search_part(disk, hints, verbose, dump, fast_mode, nullptr);
  if (disk->scheme == &scheme_i386 && list != nullptr) {
    // The guess only feeds a warning; the disk's geometry stays as it was, so the steps below
    // still use the current head count.
    const u32 heads = guess_heads_from_partitions(disk, list, verbose);
    if (heads != disk->geometry.heads)
      engine_log_warning("Warning: the current number of heads per cylinder is %u but the correct value may be %u.\n",
                         disk->geometry.heads, heads);
  }
  align_partition_ends(list, disk, align);
  lay_out_finds(disk, list, verbose);
  const partition_scheme* scheme = disk->scheme;
  const bool pc = scheme == &scheme_i386;
  if (verbose > 0) {
    engine_log_info("\nResults\n");
    engine_log_partition_list(disk, list);
  }
  if (command != nullptr && *command != nullptr) list = list_partition_files(disk, list, verbose, command);
  int answer = ANSWER_QUIT;
  // A refused layout leaves the answer at ANSWER_QUIT, which also ends the loop in
  // partition_recovery_flow: interface_write isn't asked and nothing is written.
  if (scheme->check_layout != nullptr && scheme->check_layout(list) != 0) {
    engine_log_info("%s", "Invalid partition structure.\n");
  } else {
    int no_confirm = 0;
    int ext_differ = 0;
    list = partition_list_sort(partition_list_drop_deleted(list));
    if (pc) {
      // The extended partition is built once with 1 and, if that gave one, again with 0. Start and
      // size are saved as plain numbers because the second call may replace the record they came
      // from. ext_differ is 1 when the second result is absent or has another start or size; an
      // offset of 0 stands for no extended partition.
      list = add_ext_part_i386(disk, list, 1, verbose);
      const partition_record* ext = last_extended(list);
      const u64 offset = ext != nullptr ? ext->part_offset : 0;
      const u64 size = ext != nullptr ? ext->part_size : 0;
      if (offset != 0) {
        list = add_ext_part_i386(disk, list, 0, verbose);
        ext = last_extended(list);
        ext_differ = ext == nullptr || ext->part_offset != offset || ext->part_size != size ? 1 : 0;
      }
    }
    if (scheme->number_partitions != nullptr) list = scheme->number_partitions(disk, list);
    // Only the first pass (fast_mode 0) allows a deeper search when partitions were found.
    answer = interface_write(&no_confirm, list, disk, fast_mode < 1, ext_differ, command);
    if (answer == ANSWER_WRITE && scheme->write_table != nullptr) {
      // The word "write" alone isn't enough: "noconfirm" must have been read before it, or the
      // table is left as it is.
      if (no_confirm == 0) {
        engine_log_info("Don't write, no confirmation\n");
      } else {
        engine_log_info("write!\n");
        // A nonzero result is a failed write. The boot-sector tools are then skipped, since the
        // partitions they would work on aren't in the disk's table.
        if (scheme->write_table(disk, list, 0, verbose) != 0)
          engine_log_info("%s", "\nPartition: Write error\n");
        else
          use_backup(disk, command, list, verbose, dump, repair);
      }
    }
  }
  partition_list_free(list);
  return answer;
}

}  // namespace

int partition_recovery_flow(disk_record* disk, const partition_list* hints, int verbose, int dump,
                            const char** command, int align, int repair) {
  int fast_mode = 0;
  // fast_mode rises 0, 1, 2 and then stays at 2. With finds in the list, the second pass turns
  // "search" into a quit; while nothing is found, each further "search" word runs another pass, so
  // the loop ends when the command has no more of them.
  while (recovery_pass(disk, hints, verbose, dump, command, align, repair, fast_mode) == ANSWER_SEARCH)
    if (fast_mode < 2) ++fast_mode;
  return 0;
}

// A boot_offset of 0 means there is no backup to work from, so the partition is skipped. Types
// without a tool here, such as FAT16, are only logged. The tools' results aren't passed on: the
// answer is 0 in every case.
int use_backup(disk_record* disk, const char** command, const partition_list* list, int verbose, int dump,
               int repair) {
  if (verbose > 1) engine_log_trace("use_backup\n");
  for (const partition_list* node = list; node != nullptr; node = node->next) {
    partition_record* partition = node->part;
    if (partition->boot_offset == 0) continue;
    switch (partition->upart_type) {
      case UP_FAT32:
        fat32_boot_sector(command, disk, partition, verbose, dump, repair);
        break;
      case UP_HFS:
      case UP_HFSP:
      case UP_HFSX:
        HFS_HFSP_boot_sector(command, disk, partition, verbose);
        break;
      case UP_NTFS:
        ntfs_boot_sector(command, disk, partition, verbose, repair);
        break;
      default:
        engine_log_warning("Need to fix\n");
        engine_log_partition(disk, partition);
        break;
    }
  }
  return 0;
}
