#include "engine/fs/search/search_jobs.h"

#include "engine/disk/device/disk_record.h"
#include "engine/disk/helpers/engine_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/fs/search/proposed_table.h"
#include "engine/fs/search/search_walk.h"

namespace {

// Rounds the ends and lets the scheme choose the statuses; true when the layout is valid.
bool lay_out(disk_record* disk, partition_list* list) {
  align_partition_ends(list, disk, 0);
  const partition_scheme* scheme = disk->scheme;
  if (scheme->prepare_layout != nullptr) scheme->prepare_layout(disk, list, 0);
  return scheme->check_layout == nullptr || scheme->check_layout(list) == 0;
}

const partition_record* last_extended(const partition_list* list) {
  const partition_record* found = nullptr;
  for (const partition_list* node = list; node != nullptr; node = node->next)
    if (node->part->status == STATUS_EXT) found = node->part;
  return found;
}

}  // namespace

void deep_search_job(disk_record* disk, partition_list* hints, job_window window) {
  partition_list* list = search_part(disk, hints, 2, 0, 0, window);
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
  partition_list* list = search_part_quick(disk, hints);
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
