#include "engine/fs/search/search_jobs.h"

#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/base/job_flags.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/fs/search/boot_sector_sizes.h"
#include "engine/fs/search/proposed_table.h"
#include "engine/fs/search/search_walk.h"

namespace {

// Rounds the ends and lets the scheme choose the statuses; true when the layout is valid.
bool lay_out(disk_record* disk, partition_list* list) {
  align_partition_ends(list, disk, 0);
  lay_out_finds(disk, list, 0);
  const partition_scheme* scheme = disk->scheme;
  return scheme->check_layout == nullptr || scheme->check_layout(list) == 0;
}

unsigned count_of(const partition_list* list) {
  unsigned count = 0;
  for (; list != nullptr; list = list->next) ++count;
  return count;
}

// The walk of a deep or quick search in the disk's own units. When every boot sector the walk
// read claims one sector size larger than the disk was opened with (an image of a disk with
// 4096-byte sectors opened with 512-byte ones), the disk is taken in those units, its table read
// again and the disk searched again; the first walk's finds stay when the second finds fewer.
partition_list* search_in_disk_units(disk_record* disk, const partition_list* hints, job_window window, bool quick) {
  boot_sector_sizes sizes;
  search_walk_request request{disk, hints, quick ? 5 : 2, 0, 0, window, quick, true};
  request.sector_sizes = &sizes;
  partition_list* list = search_walk(request);
  const u32 larger = larger_agreed_size(sizes, disk->sector_size);
  if (larger == 0 || disk->disk_size % larger != 0 || (!quick && search_stop_requested.load() == 1)) return list;
  const u32 opened = disk->sector_size;
  const partition_scheme* scheme = disk->scheme;
  const partition_scheme* detected = disk->detected_scheme;
  engine_log_info("The boot sectors found all have %u bytes per sector: searching the disk again in those units.\n",
                  larger);
  set_disk_sector_size(disk, larger);
  autodetect_partition_scheme(disk);
  partition_list* table = disk->scheme->read_table != nullptr ? disk->scheme->read_table(disk, 2, 1) : nullptr;
  request.hints = table;
  request.sector_sizes = nullptr;
  partition_list* again = search_walk(request);
  partition_list_free(table);
  if (count_of(again) >= count_of(list)) {
    partition_list_free(list);
    return again;
  }
  partition_list_free(again);
  set_disk_sector_size(disk, opened);
  disk->scheme = scheme;
  disk->detected_scheme = detected;
  return list;
}

const partition_record* last_extended(const partition_list* list) {
  const partition_record* found = nullptr;
  for (const partition_list* node = list; node != nullptr; node = node->next)
    if (node->part->status == STATUS_EXT) found = node->part;
  return found;
}

}  // namespace

void deep_search_job(disk_record* disk, partition_list* hints, job_window window) {
  partition_list* list = search_in_disk_units(disk, hints, window, false);
  if (!lay_out(disk, list)) {
    engine_log_info("%s", "Invalid partition structure.\n");
  } else {
    list = partition_list_sort(partition_list_drop_deleted(list));
    if (disk->scheme == &scheme_i386) {
      list = add_ext_part_i386(disk, list, 1, 2);
      const partition_record* ext = last_extended(list);
      if (ext != nullptr && ext->part_offset != 0) list = add_ext_part_i386(disk, list, 0, 2);
    }
    if (disk->scheme->number_partitions != nullptr) list = disk->scheme->number_partitions(disk, list);
  }
  send_job_message(window, WM_DEEP_SEARCH_PROGRESS, DEEP_SEARCH_FINISHED, reinterpret_cast<std::intptr_t>(list));
}

partition_list* quick_search_result(disk_record* disk, partition_list* hints) {
  partition_list* list = search_in_disk_units(disk, hints, nullptr, true);
  if (lay_out(disk, list)) list = partition_list_sort(partition_list_drop_deleted(list));
  return list;
}

int quick_search_job(disk_record* disk, partition_list* hints) {
  partition_list_free(quick_search_result(disk, hints));
  return 0;
}

int write_found_table(disk_record* disk, const partition_list* list) {
  if (list == nullptr) return 0;
  if (disk->scheme->write_table == nullptr) return -1;
  return disk->scheme->write_table(disk, list, 0, 0) == 0 ? 1 : 2;
}

void keep_single_bootable(partition_list* list, const partition_list* node) {
  if (node == nullptr || node->part->status != STATUS_PRIMARY_BOOT) return;
  for (partition_list* other = list; other != nullptr; other = other->next)
    if (other != node && other->part->status == STATUS_PRIMARY_BOOT) other->part->status = STATUS_PRIMARY;
}
