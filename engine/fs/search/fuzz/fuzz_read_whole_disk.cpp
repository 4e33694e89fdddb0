// The whole-disk scheme's table reading over a disk made of the input (first byte: sector size
// 512 or 4096, and whether the disk reaches 1 MiB past the bytes given).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "testing/support/memory_disk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  engine_log_set_mask(0);
  const std::uint32_t sector_size = (data[0] & 1) ? 4096 : 512;
  const std::uint64_t disk_size = size - 1 + ((data[0] & 2) ? (1u << 20) : 0);
  disk_record* disk =
      kvtest::make_memory_disk(std::vector<std::uint8_t>(data + 1, data + size), sector_size, disk_size);
  partition_list_free(scheme_none.read_table(disk, 0, 0));
  disk_geometry geometry{};
  if (size > 512) scheme_none.guess_geometry(data + 1, 0, &geometry);
  disk->release(disk);
  return 0;
}
