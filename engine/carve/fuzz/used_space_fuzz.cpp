// The FAT and exFAT removers over a fuzzed partition in memory: the first byte picks the file
// system, the rest is the partition.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/carve/used_space/scan_ranges.h"
#include "engine/carve/used_space/used_space.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "testing/support/memory_disk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static const int kinds[] = {UP_FAT12, UP_FAT16, UP_FAT32, UP_EXFAT};
  kvtest::DiskGuard disk(kvtest::make_memory_disk(std::vector<uint8_t>(data + 1, data + size), 512, 64ull << 20));
  partition_record partition{};
  partition.part_offset = 0;
  partition.part_size = disk->disk_size;
  partition.upart_type = kinds[data[0] % 4];
  scan_range list;
  init_scan_range_head(&list);
  init_scan_ranges(&partition, disk, &list);
  remove_used_space(disk, &partition, &list);
  free_scan_ranges(&list);
  return 0;
}
