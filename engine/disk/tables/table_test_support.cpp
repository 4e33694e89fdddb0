/*
 * Builds partition tables byte by byte for tests and turns the engine's output into plain values
 * to compare. The PC helpers write single entries and end marks, growing the image when needed.
 * The GPT builder creates a complete image with both headers and both entry arrays, using the same
 * checksum helper that tests call after changing a header field.
 */
#include "engine/disk/tables/table_test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ondisk/byte_order.h"
#include "engine/disk/base/crc32.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/gpt_table.h"
#include "engine/disk/tables/partition_description.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/pc_table.h"
#include "testing/support/test_paths.h"

namespace kvtest {

namespace {

// Converts a sector number to packed CHS. With 255 heads and 63 sectors, LBA 2048 gives cylinder
// 0, head 32, sector 33, as sectors count from 1.
void put_chs(u8* field, u64 lba, u32 heads, u32 sectors) {
  u64 cylinder = lba / sectors / heads;
  u32 head = static_cast<u32>(lba / sectors % heads);
  u32 sector = static_cast<u32>(lba % sectors + 1);
  if (cylinder > 1023) {
    cylinder = 1023;
    head = heads - 1;
    sector = sectors;
  }
  field[0] = static_cast<u8>(head);
  // The cylinder has ten bits, and its top two share this byte with the sector. The clamped
  // address 1023/254/63 is therefore stored as FE FF FF.
  field[1] = static_cast<u8>(sector | ((cylinder >> 2) & 0xC0));
  field[2] = static_cast<u8>(cylinder);
}

void ensure(Bytes& image, u64 end) {
  if (image.size() < end) image.resize(end);
}

}  // namespace

void put_pc_entry(Bytes& image, u64 table_offset, int index, const PcEntry& entry, u32 heads, u32 sectors) {
  ensure(image, table_offset + 512);
  // The pointer is taken after ensure, because a resize may move the image's storage.
  u8* e = image.data() + table_offset + PC_TABLE_OFFSET + index * PC_ENTRY_SIZE;
  e[PC_ENT_BOOT] = entry.boot;
  put_chs(e + PC_ENT_START_HEAD, entry.chs_lba, heads, sectors);
  e[PC_ENT_TYPE] = entry.type;
  put_chs(e + PC_ENT_END_HEAD, entry.chs_lba + entry.count - 1, heads, sectors);
  put_le32(e + PC_ENT_FIRST, entry.first);
  put_le32(e + PC_ENT_COUNT, entry.count);
}

void put_endmark(Bytes& image, u64 table_offset) {
  ensure(image, table_offset + 512);
  image[table_offset + PC_ENDMARK_OFFSET] = 0x55;
  image[table_offset + PC_ENDMARK_OFFSET + 1] = 0xAA;
}

void fix_gpt_header_crc(Bytes& image, u32 sector_size, u64 lba) {
  u8* header = image.data() + lba * sector_size;
  // The checksum is defined over the header with its own field set to zero. The length comes from
  // the header's size field, which must be filled in before this call.
  put_le32(header + GPT_HDR_CRC, 0);
  put_le32(header + GPT_HDR_CRC, crc32_of(header, le32(header + GPT_HDR_SIZE)));
}

Bytes make_gpt_image(const GptLayout& layout, const std::vector<GptEntry>& entries) {
  const u32 s = layout.sector_size;
  Bytes image(layout.sectors * s);
  const u64 array_bytes = static_cast<u64>(layout.entries) * layout.entry_size;
  // Rounds up to whole sectors: 128 entries of 128 bytes take 32 sectors of 512 bytes, or 4 of
  // 4096.
  const u64 array_sectors = (array_bytes + s - 1) / s;
  const u64 last = layout.sectors - 1;
  Bytes array(array_bytes);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    u8* e = array.data() + i * layout.entry_size;
    std::copy(entries[i].type.begin(), entries[i].type.end(), e + GPT_ENT_TYPE);
    std::copy(entries[i].unique.begin(), entries[i].unique.end(), e + GPT_ENT_UNIQUE);
    put_le64(e + GPT_ENT_LBA_START, entries[i].first);
    put_le64(e + GPT_ENT_LBA_END, entries[i].last);
    // Each character becomes one 16-bit unit. Longer names are cut at GPT_NAME_UNITS, and shorter
    // ones end in the zeros the array was created with.
    for (std::size_t k = 0; k < entries[i].name.size() && k < GPT_NAME_UNITS; ++k)
      put_le16(e + GPT_ENT_NAME + 2 * k, static_cast<u8>(entries[i].name[k]));
  }
  const u32 array_crc = crc32_of(array.data(), array.size());
  // Writes one header and its copy of the array. The header checksum comes last because it covers
  // the other fields, including the array's checksum.
  const auto write_header = [&](u64 self, u64 alt, u64 table) {
    u8* h = image.data() + self * s;
    std::memcpy(h, "EFI PART", 8);
    put_le32(h + GPT_HDR_REVISION, GPT_REVISION_1_0);
    put_le32(h + GPT_HDR_SIZE, GPT_HDR_MIN_SIZE);
    put_le64(h + GPT_HDR_LBA_SELF, self);
    put_le64(h + GPT_HDR_LBA_ALT, alt);
    put_le64(h + GPT_HDR_LBA_START, 2 + array_sectors);
    put_le64(h + GPT_HDR_LBA_END, last - 1 - array_sectors);
    put_le64(h + GPT_HDR_LBA_TABLE, table);
    put_le32(h + GPT_HDR_ENTRIES, layout.entries);
    put_le32(h + GPT_HDR_ENTRY_SIZE, layout.entry_size);
    put_le32(h + GPT_HDR_TABLE_CRC, array_crc);
    std::copy(array.begin(), array.end(), image.begin() + table * s);
    fix_gpt_header_crc(image, s, self);
  };
  // The primary array follows its header at LBA 2, while the backup array lies just before the
  // backup header. With 32 array sectors, usable space runs from LBA 34 to last - 33.
  write_header(1, last, 2);
  write_header(last, 1, last - array_sectors);
  return image;
}

std::string text_buffer_text() {
  std::string text;
  // The index equal to the line count is read as well, to catch a last line with no new-line yet;
  // if it is empty, it is left out.
  for (int i = 0; i <= text_buffer_line_count() && i < TEXT_BUFFER_LINES; ++i) {
    const std::string line = text_buffer_line(i);
    if (i == text_buffer_line_count() && line.empty()) break;
    text += line + "\n";
  }
  return text;
}

// The pointers refer to the list's own records, so they are usable only while those exist.
std::vector<partition_record*> partitions_of(const partition_list* list) {
  std::vector<partition_record*> out;
  for (; list != nullptr; list = list->next) out.push_back(list->part);
  return out;
}

}  // namespace kvtest
