// Reads fuzzer bytes as a disk with a Humax table, then numbers and checks what it found.
#include "engine/disk/device/disk_record.h"
#include "engine/disk/tables/fuzz/fuzz_disk.h"
#include "engine/disk/tables/humax_table.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  disk_record* disk = fuzz::make_disk(data, size);
  if (disk == nullptr) return 0;
  disk->scheme = &scheme_humax;
  partition_list* list = read_table_humax(disk, 0, 0);
  if (list != nullptr) {
    prepare_layout_simple(disk, list, 0);
    test_structure_humax(list);
    init_part_order_humax(disk, list);
  }
  partition_list_free(list);
  disk->release(disk);
  return 0;
}
