// Reads fuzzer bytes as a GPT disk: after the control byte (and the sector size it may ask
// for), the input starts at LBA 1, after an empty sector 0. With bit 7 of the control byte set,
// the harness first puts correct CRCs into the primary header and its entry array, so that the
// fuzzer reaches the entries behind them.
#include <algorithm>

#include "ondisk/byte_order.h"
#include "engine/disk/base/crc32.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/tables/fuzz/fuzz_disk.h"
#include "engine/disk/tables/gpt_table.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"

namespace {

void fix_crcs(std::vector<std::uint8_t>& body, std::uint32_t sector_size) {
  // The header (LBA 1) begins at body[0].
  if (body.size() < GPT_HDR_MIN_SIZE) return;
  u8* header = body.data();
  const u64 array_offset = le64(header + GPT_HDR_LBA_TABLE) * sector_size;
  const u64 array_size = static_cast<u64>(le32(header + GPT_HDR_ENTRIES)) * le32(header + GPT_HDR_ENTRY_SIZE);
  // Disk offset d is body[d - sector_size]; the array must lie inside the body.
  const u64 held = body.size();
  if (array_offset >= sector_size && array_offset - sector_size <= held &&
      array_size <= held - (array_offset - sector_size))
    put_le32(header + GPT_HDR_TABLE_CRC, crc32_of(body.data() + array_offset - sector_size, array_size));
  const u32 header_size = std::min<u32>(le32(header + GPT_HDR_SIZE), static_cast<u32>(body.size()));
  put_le32(header + GPT_HDR_CRC, 0);
  put_le32(header + GPT_HDR_CRC, crc32_of(header, header_size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::fuzz_input in = fuzz::split_input(data, size);
  std::vector<std::uint8_t> body(in.body, in.body + in.body_size);
  if (in.control & 0x80) fix_crcs(body, in.sector_size);
  in.body = body.data();
  disk_record* disk = fuzz::make_disk(in, in.sector_size);
  disk->scheme = &scheme_gpt;
  partition_list* list = read_table_gpt(disk, (in.control & 0x10) ? 1 : 0, 0);
  if (list != nullptr) {
    prepare_layout_simple(disk, list, 0);
    number_partitions_gpt(disk, list);
  }
  partition_list_free(list);
  disk->release(disk);
  return 0;
}
