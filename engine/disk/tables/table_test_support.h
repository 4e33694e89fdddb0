#pragma once
// Test helpers for the partition-table readers: byte-built MBR, EBR and GPT images, the
// engine log captured into a file, and the text buffer as one string.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/disk/base/engine_types.h"
#include "testing/support/log_capture.h"
#include "engine/disk/tables/gpt_guid.h"

struct partition_list;
struct partition_record;

namespace kvtest {

using Bytes = std::vector<std::uint8_t>;

// One 16-byte PC entry at index (0-3) of the 512-byte table at byte offset table_offset; CHS
// fields are computed from the LBA (1023/heads-1/sectors beyond cylinder 1023).
struct PcEntry {
  u8 boot = 0;
  u8 type = 0;
  u32 first = 0;  // relative sector, as stored
  u32 count = 0;
  u64 chs_lba = 0;  // absolute sector the CHS start names (the end is chs_lba + count - 1)
};
void put_pc_entry(Bytes& image, u64 table_offset, int index, const PcEntry& entry, u32 heads = 255,
                  u32 sectors = 63);
void put_endmark(Bytes& image, u64 table_offset);

// A GPT with 128 entries of 128 bytes, primary at LBA 1 and backup at the last LBA.
struct GptEntry {
  guid_bytes type;
  guid_bytes unique;
  u64 first;
  u64 last;
  std::string name;
};
struct GptLayout {
  u64 sectors;
  u32 sector_size = 512;
  u32 entries = 128;
  u32 entry_size = 128;
};
Bytes make_gpt_image(const GptLayout& layout, const std::vector<GptEntry>& entries);
// Recomputes the header CRC of the header at lba (after a test changed a field).
void fix_gpt_header_crc(Bytes& image, u32 sector_size, u64 lba);

// Every line of this thread's text buffer, each ended by a new-line.
std::string text_buffer_text();

std::vector<partition_record*> partitions_of(const partition_list* list);

}  // namespace kvtest
