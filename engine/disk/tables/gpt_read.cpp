/*
 * Reads GUID partition tables into partition lists. A copy is the header at one LBA plus its entry
 * array, and read_gpt_copy accepts it only after its size, checksum and range checks pass. Used
 * entries then become partition records, which are checked, described in the text buffer and
 * inserted into the list. The primary copy at LBA 1 is tried first and the one in the disk's last
 * sector second.
 */
#include <cstring>

#include "ondisk/byte_order.h"
#include "engine/disk/base/crc32.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/gpt_guid.h"
#include "engine/disk/tables/gpt_table.h"
#include "engine/disk/tables/partition_description.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"

namespace {

constexpr u32 GPT_MAX_ENTRIES = 4096;
constexpr u32 GPT_MIN_ENTRY_SIZE = 128;
constexpr u32 GPT_MAX_ENTRY_SIZE = 4096;
constexpr u64 GPT_MIN_ARRAY_SIZE = 16384;

unsigned long long ull(u64 value) { return static_cast<unsigned long long>(value); }

// Keeps the rejection of a header or array for the text buffer, or drops it for a caller that
// only asks whether a table is there.
bool reject(bool report, const char* message) {
  if (report) text_buffer_add("%s", message);
  return false;
}

void log_header(const u8* header, u64 expected_alt) {
  engine_log_info("hdr_size=%llu\n", ull(le32(header + GPT_HDR_SIZE)));
  engine_log_info("hdr_lba_self=%llu\n", ull(le64(header + GPT_HDR_LBA_SELF)));
  engine_log_info("hdr_lba_alt=%llu (expected %llu)\n", ull(le64(header + GPT_HDR_LBA_ALT)), ull(expected_alt));
  engine_log_info("hdr_lba_start=%llu\n", ull(le64(header + GPT_HDR_LBA_START)));
  engine_log_info("hdr_lba_end=%llu\n", ull(le64(header + GPT_HDR_LBA_END)));
  engine_log_info("hdr_lba_table=%llu\n", ull(le64(header + GPT_HDR_LBA_TABLE)));
  engine_log_info("hdr_entries=%llu\n", ull(le32(header + GPT_HDR_ENTRIES)));
  engine_log_info("hdr_entsz=%llu\n", ull(le32(header + GPT_HDR_ENTRY_SIZE)));
}

// The checksum is computed with its own field set to zero, so the field is cleared and then put
// back. The caller must have bounded header_size by the sector size first, or the CRC would run
// past the buffer.
bool header_crc_matches(u8* header, u32 header_size) {
  const u32 stored = le32(header + GPT_HDR_CRC);
  put_le32(header + GPT_HDR_CRC, 0);
  const u32 computed = crc32_of(header, header_size);
  put_le32(header + GPT_HDR_CRC, stored);
  return computed == stored;
}

// One used entry as a partition, or null when the entry is unused, inverted or not on the disk.
// The last LBA is inclusive: an entry whose first and last LBA agree holds one sector.
partition_record* partition_from_entry(disk_record* disk, const u8* entry, u32 index) {
  const u64 first = le64(entry + GPT_ENT_LBA_START);
  const u64 last = le64(entry + GPT_ENT_LBA_END);
  if (guid_is_zero(entry + GPT_ENT_TYPE) || first > last) return nullptr;
  // An entry beyond the last sector would describe bytes the disk does not have, and its
  // byte offsets could wrap around.
  if (last >= disk->disk_size / disk->sector_size) {
    text_buffer_add("GPT: partition %u (LBA %llu-%llu) lies beyond the end of the disk, skipped.\n",
                    static_cast<unsigned>(index + 1), ull(first), ull(last));
    return nullptr;
  }
  partition_record* partition = create_partition_record(&scheme_gpt);
  // Keeps the entry's slot in the array, counted from 1, so gaps left by unused entries show in
  // the numbers.
  partition->order = index + 1;
  copy_guid(entry + GPT_ENT_UNIQUE, partition->unique_guid);
  copy_guid(entry + GPT_ENT_TYPE, partition->type_guid);
  partition->part_offset = first * disk->sector_size;
  // The + 1 counts the inclusive last sector: LBA 2048 to 4095 is 2048 sectors, or 1 MiB with
  // 512-byte sectors.
  partition->part_size = (last - first + 1) * disk->sector_size;
  partition->status = STATUS_PRIMARY;
  gpt_name_to_text(entry + GPT_ENT_NAME, partition->partition_name);
  return partition;
}

}  // namespace

// The text buffer needs GPT_NAME_UNITS + 1 bytes, because a name that fills the field has no
// terminator of its own. Units above 0xFF become '?', so a surrogate pair yields two of them.
void gpt_name_to_text(const u8* name, char* text) {
  unsigned i = 0;
  for (; i < GPT_NAME_UNITS; ++i) {
    const u16 unit = le16(name + 2 * i);
    if (unit == 0) break;
    text[i] = unit <= 0xFF ? static_cast<char>(unit) : '?';
  }
  text[i] = '\0';
}

// Resetting the pointers and counts lets the same copy be filled again, as read_gpt_either_copy
// does between its two attempts.
void gpt_copy::clear() {
  engine_free(array);
  engine_free(header);
  array = nullptr;
  header = nullptr;
  entries = 0;
  entry_size = 0;
}

// The order of the checks matters: the header size is bounded before the CRC uses it, and the
// entry count and size are bounded before they are multiplied and allocated. On failure the copy
// may still hold its header and array, while entries and entry_size are left unset by this call.
// With report false, rejections leave no text behind.
bool read_gpt_copy(disk_record* disk, int verbose, u64 lba, bool report, gpt_copy* copy) {
  const u32 sector_size = disk->sector_size;
  // One sector is read (the backup header is the disk's last), into at least 512 zeroed bytes so
  // that the fixed fields lie inside the buffer whatever the sector size.
  copy->header = static_cast<u8*>(engine_alloc(boot_sector_bytes(disk)));
  u8* header = copy->header;
  if (disk->read_at(disk, header, sector_size, lba * sector_size) != static_cast<int>(sector_size)) return false;
  if (std::memcmp(header + GPT_HDR_SIGNATURE, "EFI PART", 8) != 0)
    return reject(report, "Bad GPT partition, invalid signature.\n");
  // Subtracting 1 first gives the index of the last sector: 512000 bytes in 512-byte sectors give
  // 999.
  const u64 last_lba = (disk->disk_size - 1) / sector_size;
  // The two headers point at each other, so the primary should name the last sector and the backup
  // LBA 1. A mismatch is only visible in the log and doesn't reject the copy.
  if (verbose > 0) log_header(header, lba == 1 ? last_lba : 1);
  const u32 header_size = le32(header + GPT_HDR_SIZE);
  if (header_size < GPT_HDR_MIN_SIZE || header_size > sector_size)
    return reject(report, "GPT: invalid header size.\n");
  if (!header_crc_matches(header, header_size))
    return reject(report, "Bad GPT partition, invalid header checksum.\n");
  // A header with a valid checksum is still refused when it was written for a different LBA.
  if (le64(header + GPT_HDR_LBA_SELF) != lba) return reject(report, "Bad GPT partition, invalid LBA self location.\n");
  const u64 first_usable = le64(header + GPT_HDR_LBA_START);
  if (first_usable >= le64(header + GPT_HDR_LBA_END))
    return reject(report, "Bad GPT partition, invalid LBA start/end location.\n");
  if (report && le32(header + GPT_HDR_REVISION) != GPT_REVISION_1_0)
    text_buffer_add("GPT: Warning - not revision 1.0\n");
  if (report && le32(header + GPT_HDR_RESERVED) != 0) text_buffer_add("GPT: Warning - __reserved!=0\n");
  const u32 entries = le32(header + GPT_HDR_ENTRIES);
  if (entries < 1 || entries > GPT_MAX_ENTRIES) {
    if (report) text_buffer_add("GPT: invalid number (%u) of partition entries.\n", entries);
    return false;
  }
  const u32 entry_size = le32(header + GPT_HDR_ENTRY_SIZE);
  if (entry_size % 8 != 0 || entry_size < GPT_MIN_ENTRY_SIZE || entry_size > GPT_MAX_ENTRY_SIZE)
    return reject(report, "GPT: invalid partition entry size.\n");
  const u32 array_size = entries * entry_size;  // at most 16 MiB by the two checks above
  // The usual 128 entries of 128 bytes come to exactly 16384 and pass; 64 such entries give 8192
  // and are refused.
  if (array_size < GPT_MIN_ARRAY_SIZE)
    return reject(report,
                   "GPT: A minimum of 16,384 bytes of space must be reserved for the GUID Partition Entry array.\n");
  const u64 array_offset = le64(header + GPT_HDR_LBA_TABLE) * sector_size;
  // Only the primary's array is held to this placement. With 512-byte sectors and a 92-byte
  // header, the header's last byte is 603; an array at LBA 2 starts at 1024, and its 16384 bytes
  // end at 17408, so the first usable LBA must be at least 34.
  if (lba == 1) {
    const u64 header_last_byte = lba * sector_size + header_size - 1;
    if (array_offset <= header_last_byte || array_offset + array_size > first_usable * sector_size)
      return reject(report,
                     "GPT: The primary GUID Partition Entry array must be located after the primary GUID Partition "
                     "Table Header and end before the FirstUsableLBA.\n");
  }
  copy->array = static_cast<u8*>(engine_alloc(array_size));
  if (disk->read_at(disk, copy->array, array_size, array_offset) != static_cast<int>(array_size)) return false;
  if (crc32_of(copy->array, array_size) != le32(header + GPT_HDR_TABLE_CRC))
    return reject(report, "Bad GPT partition entries, invalid checksum.\n");
  // The counts are set only once the array's checksum has matched, so a rejected copy doesn't
  // offer entries to loop over.
  copy->entries = entries;
  copy->entry_size = entry_size;
  return true;
}

// Returns null both for a rejected copy and for a valid one without usable entries; the caller
// can't tell them apart.
partition_list* read_gpt_at(disk_record* disk, int verbose, int saveheader, u64 lba) {
  gpt_copy copy;
  if (!read_gpt_copy(disk, verbose, lba, true, &copy)) return nullptr;
  partition_list* list = nullptr;
  for (u32 i = 0; i < copy.entries; ++i) {
    partition_record* partition = partition_from_entry(disk, copy.entry(i), i);
    if (partition == nullptr) continue;
    // The check's result is ignored: a partition that fails it is still listed.
    if (partition->scheme->check_partition != nullptr)
      partition->scheme->check_partition(disk, verbose, partition, saveheader);
    text_buffer_add("%s\n", describe_partition(DESCRIBE_ORDER | DESCRIBE_STATUS, disk, partition));
    int already_listed;
    list = partition_list_insert(list, partition, 0, &already_listed);
    // The list didn't take a duplicate, so it is freed here; its description is already in the
    // text buffer.
    if (already_listed) engine_free(partition);
  }
  return list;
}

// Fills the copy from the first header that passes, without adding rejection messages. The failed
// primary must be cleared first, because read_gpt_copy overwrites the header pointer with a new
// allocation.
bool read_gpt_either_copy(disk_record* disk, gpt_copy* copy) {
  if (read_gpt_copy(disk, 0, 1, false, copy)) return true;
  copy->clear();
  return read_gpt_copy(disk, 0, (disk->disk_size - 1) / disk->sector_size, false, copy);
}

// A valid but empty primary also leads to the alternate. The text buffer is written to the log
// only on that second path; after a primary success the messages stay in the buffer.
partition_list* read_table_gpt(disk_record* disk, int verbose, int saveheader) {
  text_buffer_reset();
  partition_list* list = read_gpt_at(disk, verbose, saveheader, 1);
  if (list == nullptr) {
    text_buffer_add("Trying alternate GPT\n");
    list = read_gpt_at(disk, verbose, saveheader, (disk->disk_size - 1) / disk->sector_size);
    text_buffer_to_log();
  }
  return list;
}

// Renumbers in list order, replacing the slot numbers from reading: partitions from slots 1 and 5
// become 1 and 2. Those with zero size or a zero type keep their order and use up no number.
partition_list* number_partitions_gpt(const disk_record*, partition_list* list) {
  u32 counter = 1;
  for (partition_list* node = list; node != nullptr; node = node->next) {
    partition_record* partition = node->part;
    if (partition->part_size > 0 && !guid_is_zero(partition->type_guid)) partition->order = counter++;
  }
  return list;
}
