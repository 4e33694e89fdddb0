// Reads fuzzer bytes as a disk with a PC partition table (MBR and extended chain), then puts
// the partitions found through the layout and numbering operations.
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/tables/fuzz/fuzz_disk.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/disk/tables/pc_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::fuzz_input in = fuzz::split_input(data, size);
  disk_record* disk = fuzz::make_disk(in);
  if (disk == nullptr) return 0;
  disk->scheme = &scheme_i386;
  partition_list* list = read_table_i386(disk, (in.control & 0x10) ? 2 : 0, 0);
  if (list != nullptr) {
    prepare_layout_i386(disk, list, 2);
    test_structure_i386(list);
    init_part_order_i386(disk, list);
  }
  partition_list_free(list);
  if (in.body_size >= 512) {
    partition_record* found = create_partition_record(&scheme_i386);
    found->part_offset = 512;
    find_i386_logical(found, in.body, disk);
    engine_free(found);
  }
  disk->release(disk);
  return 0;
}
