// The session reader on fuzzed files: the first byte picks the sector size and the partition's
// place; whatever it accepts must be ascending, separate ranges inside the partition.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/carve/carving_session.h"
#include "engine/carve/used_space/scan_ranges.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/tables/partition_record.h"
#include "testing/support/memory_disk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const std::uint32_t sector_sizes[] = {512, 4096, 1, 3};
  // One disk per sector size is built on first use and kept for later inputs, as only the
  // partition and the list change between runs.
  static disk_record* disks[4] = {};
  const std::uint32_t choice = data[0] % 4;
  if (disks[choice] == nullptr)
    disks[choice] = kvtest::make_memory_disk({}, sector_sizes[choice], u64{1} << 40, "My Images/d.img");
  const disk_record* disk = disks[choice];
  partition_record partition{};
  // Bits 0 and 1 choose the sector size, bit 2 the offset, bit 3 the size and the upper four the
  // order: 0x1D means 4096-byte sectors, offset 1048576, the largest size and order 1.
  partition.part_offset = (data[0] & 4) != 0 ? 1048576 : 0;
  // The largest size is measured from the offset, so offset plus size reaches the top of the
  // 64-bit range without wrapping.
  partition.part_size = (data[0] & 8) != 0 ? ~u64{0} - partition.part_offset : u64{1} << 30;
  partition.order = data[0] >> 4;

  scan_range list;
  init_scan_range_head(&list);
  char* device = nullptr;
  char* command = nullptr;
  const int answer = parse_session(reinterpret_cast<const char*>(data + 1), size - 1, disk, &partition, &list, &device,
                                   &command);
  // A refused session must leave neither strings nor ranges behind.
  if (answer != 0 && (device != nullptr || command != nullptr || list.next != &list)) std::abort();
  u64 previous_end = 0;
  for (const scan_range* r = list.next; r != &list; r = r->next) {
    // The first two tests make the subtraction in the third one valid.
    if (r->end < r->start || r->start < partition.part_offset || r->end - partition.part_offset >= partition.part_size)
      std::abort();
    if (r != list.next && r->start <= previous_end) std::abort();
    previous_end = r->end;
  }
  free_scan_ranges(&list);
  engine_free(device);
  engine_free(command);
  return 0;
}
