#include "engine/disk/device/disk_record.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"

int check_layout_no_overlap(const partition_list* list) {
  partition_list* copy = partition_list_sorted_copy(list);
  const int result = partition_list_overlaps(copy);
  partition_list_free_nodes(copy);
  return result;
}

void prepare_layout_simple(disk_record* disk, partition_list* list, int) {
  for (partition_list* node = list; node != nullptr; node = node->next) node->to_be_removed = 0;
  partition_list* work = nullptr;
  for (partition_list* node = list; node != nullptr; node = node->next) {
    const partition_record* p = node->part;
    for (partition_list* later = node->next; later != nullptr; later = later->next) {
      if (p->part_offset + p->part_size - 1 >= later->part->part_offset) {
        node->to_be_removed = 1;
        later->to_be_removed = 1;
      }
    }
    if (node->to_be_removed == 0) {
      int already_listed;
      work = partition_list_insert(work, node->part, 0, &already_listed);
    }
  }
  for (partition_list* node = work; node != nullptr; node = node->next) node->part->status = STATUS_PRIMARY;
  const partition_scheme* scheme = disk->scheme;
  if (scheme != nullptr && scheme->check_layout != nullptr && scheme->check_layout(work) != 0)
    for (partition_list* node = work; node != nullptr; node = node->next) node->part->status = STATUS_REMOVED;
  partition_list_free_nodes(work);
}

int write_table_unsupported(disk_record*, const partition_list*, int simulate, int) { return simulate != 0 ? 0 : -1; }
