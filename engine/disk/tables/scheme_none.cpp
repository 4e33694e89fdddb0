// The whole-disk scheme: no table, the disk is one partition that may hold a file system
// directly (superfloppies, cards formatted without an MBR, md members, ISO images).
#include "engine/disk/device/disk_record.h"
#include "ondisk/byte_order.h"
#include "engine/disk/tables/partition_contents.h"
#include "engine/disk/tables/partition_description.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"

namespace {

partition_list* read_whole_disk(disk_record* disk, int verbose, int saveheader) {
  partition_record* p = create_partition_record(&scheme_none);
  find_whole_disk_contents(disk, p, verbose);
  // Whatever a probe computed, the partition is the disk.
  p->part_offset = 0;
  p->part_size = disk->disk_size;
  p->order = ORDER_NONE;
  p->status = STATUS_PRIMARY;
  text_buffer_reset();
  scheme_none.check_partition(disk, verbose, p, saveheader);
  text_buffer_add("%s\n", describe_partition(0, disk, p));
  int already_listed = 0;
  return partition_list_insert(nullptr, p, 0, &already_listed);
}

partition_list* keep_numbers(const disk_record*, partition_list* list) { return list; }

void geometry_from_boot_sector(const u8* sector, int, disk_geometry* geometry) {
  const u32 bytes = le16(sector + 0x0B);
  const u32 sectors = le16(sector + 0x18);
  const u32 heads = le16(sector + 0x1A);
  // Only sector sizes that disks have: a larger value would become the sector size of the image.
  const bool sector_size_ok = bytes == 512 || bytes == 1024 || bytes == 2048 || bytes == 4096;
  if (le16(sector + 0x1FE) != 0xAA55 || sectors < 1 || sectors > 63 || heads < 1 || heads > 255 || !sector_size_ok)
    return;
  geometry->sectors_per_track = sectors;
  geometry->heads = heads;
  geometry->bytes_per_sector = bytes;
}

int check_whole_disk(disk_record* disk, int verbose, partition_record* p, int) {
  return test_whole_disk_contents(disk, verbose, p);
}

void status_unchanged(const disk_record*, partition_record*) {}
int layout_always_fits(const partition_list*) { return 0; }
u32 content_type(const partition_record* p) { return static_cast<u32>(p->upart_type); }
int store_content_type(partition_record* p, u32 value) {
  p->upart_type = static_cast<int>(value);
  return 0;
}
void all_primary(disk_record*, partition_list* list, int) {
  for (partition_list* node = list; node != nullptr; node = node->next) node->part->status = STATUS_PRIMARY;
}
const char* content_type_name(const partition_record* p) { return upart_type_name(p->upart_type); }
int every_type_known(const partition_record*) { return 1; }

}  // namespace

const partition_scheme scheme_none = {
    "None",
    "partition_none",
    nullptr,
    read_whole_disk,
    nullptr,
    keep_numbers,
    geometry_from_boot_sector,
    check_whole_disk,
    nullptr,
    status_unchanged,
    status_unchanged,
    layout_always_fits,
    content_type,
    store_content_type,
    all_primary,
    nullptr,
    content_type_name,
    every_type_known,
};
