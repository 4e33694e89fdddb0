// Writing a partition list as a GUID partition table: the entry array and header at the start,
// their copies at the end, then a protective MBR (or a hybrid one for disks shared with an
// Apple system). Every entry is checked against the usable sectors first; a list that would
// lose a partition is refused before anything is written. The GUIDs of the disk's own table,
// where a copy of it still reads, are kept.
#include <cstring>
#include <vector>

#include "engine/disk/device/disk_record.h"
#include "ondisk/byte_order.h"
#include "engine/disk/base/crc32.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/gpt_guid.h"
#include "engine/disk/tables/gpt_table.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/disk/tables/pc_table.h"
#include "engine/disk/tables/table_notice.h"

namespace {

// 128 entries of 128 bytes make 16,384 bytes, whatever the sector size.
constexpr u32 ARRAY_BYTES = GPT_ENTRY_COUNT * GPT_ENTRY_BYTES;

// Where the parts of both copies go, as LBAs and sector counts, with s the sector size in bytes.
// For 4096 sectors of 512 bytes: array_sectors 32, last_lba 4095, first_usable 34, backup_array
// 4063 and last_usable 4062.
struct gpt_places {
  u64 s;
  u64 array_sectors;
  u64 last_lba;
  u64 first_usable;
  u64 last_usable;
  u64 backup_array;
};

// False when the disk is too small for two tables and one usable sector.
bool places_of(const disk_record* disk, gpt_places* g) {
  g->s = disk->sector_size;
  if (g->s == 0) return false;
  g->array_sectors = (ARRAY_BYTES + g->s - 1) / g->s;
  const u64 sectors = disk->disk_size / g->s;
  if (sectors < 2 * g->array_sectors + 4) return false;
  g->last_lba = sectors - 1;
  g->first_usable = 2 + g->array_sectors;
  // At the end of the disk the order is reversed: the array comes first and the header takes the
  // last sector.
  g->backup_array = g->last_lba - g->array_sectors;
  g->last_usable = g->backup_array - 1;
  return true;
}

// Returns the reason for refusing the list, or null when it can be written. The chain of tests
// depends on its order: the entry number is range-checked before it indexes used, and the start
// before the size, so that the room left cannot go below zero. With usable sectors 34 to 4062, a
// partition at LBA 4000 may have at most 4063 - 4000 = 63 sectors.
const char* check_list(const gpt_places& g, const partition_list* list) {
  if (list == nullptr) return "no partition to write";
  bool used[GPT_ENTRY_COUNT] = {};
  partition_list* sorted = nullptr;
  const char* refused = nullptr;
  for (const partition_list* node = list; node != nullptr && refused == nullptr; node = node->next) {
    const partition_record* p = node->part;
    if (p->scheme != &scheme_gpt)
      refused = "a partition of another scheme";
    else if (p->status != STATUS_PRIMARY)
      refused = "a partition that is not primary";
    else if (p->order < 1 || p->order > GPT_ENTRY_COUNT || used[p->order - 1])
      refused = "an entry number missing or repeated";
    else if (p->part_size == 0 || p->part_offset % g.s != 0 || p->part_size % g.s != 0)
      refused = "a partition not in whole sectors";
    else if (p->part_offset / g.s < g.first_usable || p->part_offset / g.s > g.last_usable ||
             p->part_size / g.s > g.last_usable + 1 - p->part_offset / g.s)
      refused = "a partition outside the usable sectors";
    else if (guid_is_zero(p->type_guid))
      refused = "a partition without a type";
    if (refused != nullptr) break;
    used[p->order - 1] = true;
    int already_listed;
    sorted = partition_list_insert(sorted, node->part, 1, &already_listed);
  }
  if (refused == nullptr && partition_list_overlaps(sorted) != 0) refused = "overlapping partitions";
  // Frees the nodes alone: the records still belong to the caller's list, which is encoded
  // afterwards.
  partition_list_free_nodes(sorted);
  return refused;
}

// Fills one whole sector, so header needs g.s writable bytes. The two copies share the array
// checksum but differ in their own LBA, the other copy's LBA and the array's LBA, so each needs
// its own header checksum.
void put_header(const gpt_places& g, const u8* disk_guid, u32 array_crc, bool backup, u8* header) {
  std::memset(header, 0, g.s);
  std::memcpy(header + GPT_HDR_SIGNATURE, "EFI PART", 8);
  put_le32(header + GPT_HDR_REVISION, GPT_REVISION_1_0);
  put_le32(header + GPT_HDR_SIZE, GPT_HDR_MIN_SIZE);
  put_le64(header + GPT_HDR_LBA_SELF, backup ? g.last_lba : 1);
  put_le64(header + GPT_HDR_LBA_ALT, backup ? 1 : g.last_lba);
  put_le64(header + GPT_HDR_LBA_START, g.first_usable);
  put_le64(header + GPT_HDR_LBA_END, g.last_usable);
  std::memcpy(header + GPT_HDR_DISK_GUID, disk_guid, 16);
  put_le64(header + GPT_HDR_LBA_TABLE, backup ? g.backup_array : 2);
  put_le32(header + GPT_HDR_ENTRIES, GPT_ENTRY_COUNT);
  put_le32(header + GPT_HDR_ENTRY_SIZE, GPT_ENTRY_BYTES);
  put_le32(header + GPT_HDR_TABLE_CRC, array_crc);
  // Must come last: the checksum covers the first 92 bytes, including its own field, which has to
  // be 0 while it is computed and still is from the memset.
  put_le32(header + GPT_HDR_CRC, crc32_of(header, GPT_HDR_MIN_SIZE));
}

bool write_all(disk_record* disk, const std::vector<u8>& bytes, u64 offset) {
  const u32 size = static_cast<u32>(bytes.size());
  return disk->write_at(disk, bytes.data(), size, offset) == static_cast<int>(size);
}

// A found partition that starts where an entry of the disk's readable table starts is that
// partition: it keeps the entry's GUID, so references to it by PARTUUID survive the rewrite.
void keep_unique_guid(const gpt_copy& current, u8* entry) {
  // entry has been encoded already, so its start is an LBA and compares directly with the old
  // table's entries. Without a match the GUID that the encoding generated stays.
  const u64 first = le64(entry + GPT_ENT_LBA_START);
  for (u32 i = 0; i < current.entries; ++i) {
    const u8* old = current.entry(i);
    if (!guid_is_zero(old + GPT_ENT_TYPE) && !guid_is_zero(old + GPT_ENT_UNIQUE) &&
        le64(old + GPT_ENT_LBA_START) == first) {
      std::memcpy(entry + GPT_ENT_UNIQUE, old + GPT_ENT_UNIQUE, 16);
      return;
    }
  }
}

// The caller owns the result until a list takes it. The source record stays as it is, so the GPT
// list keeps its scheme and entry numbers; the fields set after the copy override what came from
// the source.
partition_record* pc_copy(const partition_record* source, u32 order) {
  partition_record* copy = create_partition_record(&scheme_i386);
  copy_partition_record(source, copy);
  copy->scheme = &scheme_i386;
  copy->status = STATUS_PRIMARY;
  copy->order = order;
  return copy;
}

}  // namespace

bool gpt_usable_lbas(const disk_record* disk, u64* first, u64* last) {
  gpt_places g;
  if (!places_of(disk, &g)) return false;
  *first = g.first_usable;
  *last = g.last_usable;
  return true;
}

void text_to_gpt_name(const char* text, u8* name) {
  unsigned i = 0;
  // The cast to u8 keeps a byte such as E9 at 0x00E9 where char is signed; sign extension would
  // give 0xFFE9. A text of 36 or more bytes fills the field and gets no 0 unit.
  for (; i < GPT_NAME_UNITS && text[i] != '\0'; ++i) put_le16(name + 2 * i, static_cast<u8>(text[i]));
  if (i < GPT_NAME_UNITS) put_le16(name + 2 * i, 0);
}

void encode_entry_gpt(u8* entry, const partition_record* partition, const disk_record* disk) {
  std::memset(entry, 0, GPT_ENTRY_BYTES);
  std::memcpy(entry + GPT_ENT_TYPE, partition->type_guid, 16);
  // A partition found by a search has no GUID of its own; one read from a table keeps its own.
  if (guid_is_zero(partition->unique_guid))
    guid_generate(entry + GPT_ENT_UNIQUE);
  else
    std::memcpy(entry + GPT_ENT_UNIQUE, partition->unique_guid, 16);
  put_le64(entry + GPT_ENT_LBA_START, partition->part_offset / disk->sector_size);
  // The last LBA is inclusive: offset 20480 and size 524288 give 544767 / 512 = 1063. The size
  // must not be 0.
  put_le64(entry + GPT_ENT_LBA_END, (partition->part_offset + partition->part_size - 1) / disk->sector_size);
  text_to_gpt_name(partition->partition_name, entry + GPT_ENT_NAME);
}

int write_protective_mbr(disk_record* disk, const partition_list* list) {
  const partition_record* roles[3] = {};  // HFS, Linux, NTFS or exFAT
  const u32 role_types[3] = {0xAF, 0x83, 0x07};
  for (const partition_list* node = list; node != nullptr; node = node->next)
    for (int r = 0; r < 3; ++r)
      if (roles[r] == nullptr && node->part->type_i386 == role_types[r]) {
        roles[r] = node->part;
        break;
      }
  const u64 s = disk->sector_size;
  partition_list* mbr = nullptr;
  u64 limit = disk->disk_size;
  if (roles[0] != nullptr && (roles[1] != nullptr || roles[2] != nullptr)) {
    for (int r = 0; r < 3; ++r) {
      // An MBR entry cannot point past 2^32 sectors: such a partition stays GPT-only.
      if (roles[r] == nullptr || roles[r]->part_offset / s > 0xFFFFFFFFu) continue;
      // Slot 1 is kept for the protective entry, so the copies get slots 2, 3 and 4.
      partition_record* copy = pc_copy(roles[r], static_cast<u32>(r + 2));
      int already_listed;
      mbr = partition_list_insert(mbr, copy, 0, &already_listed);
      if (already_listed) {
        // A copy that the list did not take is not released with it below.
        engine_free(copy);
      } else if (copy->part_offset < limit) {
        limit = copy->part_offset;
      }
    }
  }
  partition_record* protective = create_partition_record(&scheme_i386);
  protective->type_i386 = PC_TYPE_GPT_PROTECTIVE;
  protective->status = STATUS_PRIMARY;
  protective->order = 1;
  protective->part_offset = s;
  // The protective entry runs from LBA 1 up to the lowest copied partition, or to the end of the
  // disk without one, rounded down to whole sectors. A plain disk of 4096 sectors gives 4095
  // sectors; a hybrid whose first copy starts at LBA 40 gives 39.
  protective->part_size = limit / s * s - s;
  int already_listed;
  mbr = partition_list_insert(mbr, protective, 0, &already_listed);
  const int result = write_pc_table(disk, mbr, 0, 0, true);
  partition_list_free(mbr);
  return result;
}

int write_table_gpt(disk_record* disk, const partition_list* list, int simulate, int) {
  gpt_places g;
  // places_of leaves g incomplete when it fails, so check_list runs only after it succeeds.
  const char* refused = places_of(disk, &g) ? check_list(g, list) : "a disk too small for a GUID partition table";
  if (refused != nullptr) {
    refuse_table_write(refused);
    return 1;
  }
  if (simulate > 0) return 0;
  // Read before the first write, which replaces the primary header and array that the kept GUIDs
  // may come from.
  gpt_copy current;
  const bool readable = read_gpt_either_copy(disk, &current);
  std::vector<u8> array(g.array_sectors * g.s, 0);
  for (const partition_list* node = list; node != nullptr; node = node->next) {
    u8* entry = array.data() + (node->part->order - 1) * GPT_ENTRY_BYTES;
    encode_entry_gpt(entry, node->part, disk);
    if (readable && guid_is_zero(node->part->unique_guid)) keep_unique_guid(current, entry);
  }
  // Padding up to a whole sector is left out: the checksum covers the 16,384 bytes of entries
  // only.
  const u32 array_crc = crc32_of(array.data(), ARRAY_BYTES);
  u8 disk_guid[16];
  if (readable && !guid_is_zero(current.header + GPT_HDR_DISK_GUID))
    std::memcpy(disk_guid, current.header + GPT_HDR_DISK_GUID, 16);
  else
    guid_generate(disk_guid);
  std::vector<u8> header(g.s);
  put_header(g, disk_guid, array_crc, false, header.data());
  // Array before header, so a new header is not sent out when its array could not be written. A
  // failure here returns before the copy at the end of the disk is touched.
  if (!write_all(disk, array, 2 * g.s) || !write_all(disk, header, g.s)) return 1;
  put_header(g, disk_guid, array_crc, true, header.data());
  if (!write_all(disk, array, g.backup_array * g.s) || !write_all(disk, header, g.last_lba * g.s)) return 1;
  int result = write_protective_mbr(disk, list) != 0 ? 1 : 0;
  // The flush runs even when the MBR failed, and the result then stays 1.
  if (disk->flush(disk) != 0) {
    engine_log_error("Partition: Flush error\n");
    result = 1;
  }
  return result;
}
