/*
 * Manages the life of disk records and the doubly linked list that owns them. An opener
 * initialises a record, fills it in and hands it to one of the insert functions, which either
 * append it or release it. From then on the list owns the record, and disk_list_free ends both.
 * Callers must keep the returned head, since the first insertion creates it.
 */
#include "engine/disk/device/disk_record.h"

#include <cstring>

#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/base/engine_log.h"

void init_disk_record(disk_record* disk) {
  // Every pointer and callback is null until the opener sets it.
  std::memset(disk, 0, sizeof *disk);
  disk->display_unit = DISPLAY_CHS;
}

void free_disk_record(disk_record* disk) {
  engine_free(disk->device_name);
  engine_free(disk->model);
  engine_free(disk->serial_number);
  engine_free(disk->firmware_revision);
  engine_free(disk->access_data);
  engine_free(disk->read_buffer);
  engine_free(disk->write_buffer);
  engine_free(disk);
}

void set_disk_sector_size(disk_record* disk, u32 sector_size) {
  disk->sector_size = sector_size;
  disk->geometry.bytes_per_sector = sector_size;
  const u64 per_cylinder = u64{disk->geometry.heads} * disk->geometry.sectors_per_track * sector_size;
  // Without a usable geometry the new sector size is kept and the cylinder count stays as it was.
  if (per_cylinder == 0) return;
  const u64 cylinders = disk->disk_size / per_cylinder;
  // Whole cylinders only, held between 1 and the 32-bit maximum. A 1 MiB disk with one head and
  // one sector per track goes from 2048 cylinders at 512 bytes to 256 at 4096.
  disk->geometry.cylinders = cylinders == 0 ? 1 : cylinders > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(cylinders);
}

disk_list* disk_list_insert(disk_list* list, disk_record* disk) {
  if (disk == nullptr) return list;
  disk_list* last = nullptr;
  for (disk_list* node = list; node != nullptr; node = node->next) {
    const char* name = node->disk->device_name;
    // A record without a name matches nothing and is appended.
    if (name != nullptr && disk->device_name != nullptr && std::strcmp(name, disk->device_name) == 0) {
      // The caller's pointer is dead after this, just as if the list had taken the disk.
      disk->release(disk);
      return list;
    }
    last = node;
  }
  auto* node = engine_new<disk_list>();
  node->disk = disk;
  node->prev = last;
  if (last == nullptr) return node;
  last->next = node;
  return list;
}

int disk_list_free(disk_list* list) {
  int written = 0;
  while (list != nullptr) {
    disk_list* next = list->next;
    // Must be read before release, which may free the record.
    written |= list->disk->written_flag;
    list->disk->release(list->disk);
    engine_free(list);
    list = next;
  }
  return written;
}

disk_list* disk_list_insert_nodup(disk_list* list, disk_record* disk, const char* name, int verbose) {
  if (disk == nullptr) return list;
  bool duplicate = false;
  for (disk_list* node = list; node != nullptr && !duplicate; node = node->next) {
    const disk_record* listed = node->disk;
    // Disks with different sector sizes are not compared further.
    if (listed->sector_size != disk->sector_size) continue;
    // Two models decide by themselves, even if the sizes differ. Sizes count only when neither
    // disk has a model, and a disk with a model does not match one without.
    if (listed->model != nullptr && disk->model != nullptr)
      duplicate = std::strcmp(listed->model, disk->model) == 0;
    else if (listed->model == nullptr && disk->model == nullptr)
      duplicate = listed->disk_size == disk->disk_size;
  }
  // Only 512-byte disks are dropped: a volume on a 4096-byte disk cannot be told from a disk.
  if (duplicate && disk->sector_size == 512) {
    if (verbose > 1) engine_log_verbose("%s is available but reject it to avoid duplicate disk.\n", name);
    disk->release(disk);
    return list;
  }
  return disk_list_insert(list, disk);
}
