// Reads fuzzer bytes as a GPT disk: the input starts at LBA 1 (after an empty sector 0).
// With bit 7 of the first byte set, the harness first puts correct CRCs into the primary
// header and its entry array, so that the fuzzer reaches the entries behind them.
#include <algorithm>

#include "engine/disk/helpers/byte_order.h"
#include "engine/disk/helpers/crc32.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/tables/fuzz/fuzz_disk.h"
#include "engine/disk/tables/gpt_table.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"

namespace {

void fix_crcs(std::vector<std::uint8_t>& input, std::uint32_t sector_size) {
  // input[0] is the control byte; the header (LBA 1) begins at input[1].
  if (input.size() < 1 + GPT_HDR_MIN_SIZE) return;
  u8* header = input.data() + 1;
  const u64 array_offset = le64(header + GPT_HDR_LBA_TABLE) * sector_size;
  const u64 array_size = static_cast<u64>(le32(header + GPT_HDR_ENTRIES)) * le32(header + GPT_HDR_ENTRY_SIZE);
  // Disk offset d is input[1 + d - sector_size]; the array must lie inside the input.
  const u64 held = input.size() - 1;
  if (array_offset >= sector_size && array_offset - sector_size <= held &&
      array_size <= held - (array_offset - sector_size))
    put_le32(header + GPT_HDR_TABLE_CRC, crc32_of(input.data() + 1 + array_offset - sector_size, array_size));
  const u32 header_size = std::min<u32>(le32(header + GPT_HDR_SIZE), static_cast<u32>(input.size() - 1));
  put_le32(header + GPT_HDR_CRC, 0);
  put_le32(header + GPT_HDR_CRC, crc32_of(header, header_size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::vector<std::uint8_t> input(data, data + size);
  const std::uint32_t sector_size = (data[0] & 1) ? 4096 : 512;
  if (data[0] & 0x80) fix_crcs(input, sector_size);
  disk_record* disk = fuzz::make_disk(input.data(), input.size(), sector_size);
  disk->scheme = &scheme_gpt;
  partition_list* list = read_table_gpt(disk, (data[0] & 0x10) ? 1 : 0, 0);
  if (list != nullptr) {
    prepare_layout_simple(disk, list, 0);
    number_partitions_gpt(disk, list);
  }
  partition_list_free(list);
  disk->release(disk);
  return 0;
}
