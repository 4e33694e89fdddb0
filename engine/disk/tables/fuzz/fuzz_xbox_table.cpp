// Reads fuzzer bytes as an XBox disk; the first byte also sets how far the disk reaches, so
// that the fixed partitions and their FATX checks are reached.
#include "engine/disk/device/disk_record.h"
#include "engine/disk/tables/fuzz/fuzz_disk.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/disk/tables/xbox_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  disk_record* disk = fuzz::make_disk(data, size);
  if (disk == nullptr) return 0;
  disk->scheme = &scheme_xbox;
  partition_list* list = read_table_xbox(disk, (data[0] & 0x10) ? 1 : 0, 0);
  if (list != nullptr) prepare_layout_simple(disk, list, 0);
  partition_list_free(list);
  disk->release(disk);
  return 0;
}
