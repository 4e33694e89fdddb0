// Carving targets that cover a whole disk, for carving a disk or an image as it is.
#include "engine/carve/carving_run.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/base/text_util.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"

// The caller owns the record until a list takes it. The carving test helper frees it with
// engine_free after the run.
partition_record* whole_disk_target(const disk_record* disk) {
  partition_record* partition = create_partition_record(disk->scheme);
  partition->part_offset = 0;
  partition->part_size = disk->disk_size;
  copy_text_field("Whole disk", partition->volume_label, sizeof partition->volume_label - 1);
  return partition;
}

partition_list* list_carving_targets(const carving_options* options, disk_record* disk) {
  // A null options pointer is accepted and means verbose 0.
  const int verbose = options != nullptr ? options->verbose : 0;
  partition_list* list = nullptr;
  // Without a scheme or a table reader the list stays empty, and the whole disk becomes the only
  // target.
  if (disk->scheme != nullptr && disk->scheme->read_table != nullptr) list = disk->scheme->read_table(disk, verbose, 0);
  partition_record* whole = whole_disk_target(disk);
  int already_listed = 0;
  list = partition_list_insert(list, whole, 0, &already_listed);
  // When the insert reports an equal entry, the list did not take the new record, so it is freed
  // here.
  if (already_listed) engine_free(whole);
  return list;
}
