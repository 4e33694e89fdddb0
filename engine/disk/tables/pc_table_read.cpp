/*
 * Turns an i386 partition table on disk into a partition_list and collects messages for the user
 * in the shared text buffer. read_table_i386 reads the MBR, decodes its entries, checks the
 * primaries, and then has test_logical follow the chain of EBRs and add to the same list. Entries
 * of both levels pass through decode_entry_i386, which differ only in base offset, status and
 * order. Faults in an entry are kept as an error_code and reported, but the entry stays in the
 * list. The order of these steps matters, because the MBR checks do not expect logical partitions.
 */
#include <set>

#include "ondisk/byte_order.h"
#include "engine/disk/device/chs.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/geometry_guess.h"
#include "engine/disk/tables/partition_description.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/disk/tables/pc_table.h"

namespace {

constexpr int DESCRIBE_FULL = DESCRIBE_ORDER | DESCRIBE_STATUS;

// The values as the entry holds them: 10 bits of cylinder, 8 of head and 6 of sector. Sectors
// count from 1, so a 0 can be read but names no sector.
struct entry_chs {
  u32 cylinder;
  u32 head;
  u32 sector;
};

entry_chs start_chs(const u8* entry) {
  // The top two bits of the sector byte are bits 8 and 9 of the cylinder. Sector byte 0x41 with
  // cylinder byte 0x05 gives cylinder 0x100 | 5 = 261 and sector 1.
  return {static_cast<u32>((entry[PC_ENT_START_SECTOR] & 0xC0) << 2 | entry[PC_ENT_START_CYL]),
          entry[PC_ENT_START_HEAD], static_cast<u32>(entry[PC_ENT_START_SECTOR] & 0x3F)};
}

entry_chs end_chs(const u8* entry) {
  return {static_cast<u32>((entry[PC_ENT_END_SECTOR] & 0xC0) << 2 | entry[PC_ENT_END_CYL]), entry[PC_ENT_END_HEAD],
          static_cast<u32>(entry[PC_ENT_END_SECTOR] & 0x3F)};
}

// Whether the CHS address of an entry names the sector at byte offset `offset`. Beyond
// cylinder 1023 an entry can only hold the 1023 sentinel or the cylinder modulo 1024.
bool chs_matches(const disk_record* disk, const entry_chs& chs, u64 offset) {
  const disk_geometry& g = disk->geometry;
  // Divides by the track and head counts, so the caller must have ruled out zero for both.
  const u64 cylinder = offset / disk->sector_size / g.sectors_per_track / g.heads;
  // Byte offsets in cylinder 1500 accept 1023 or 1500 - 1024 = 476. Head and sector are not
  // compared here.
  if (cylinder > 1023) return chs.cylinder == 1023 || chs.cylinder == cylinder % 1024;
  // The 64-bit cast keeps the byte value from overflowing. With 255 heads and 63 sectors, 0/1/1
  // gives (0 * 255 + 1) * 63 + 1 - 1 = sector 63.
  return ((static_cast<u64>(chs.cylinder) * g.heads + chs.head) * g.sectors_per_track + chs.sector - 1) *
             disk->sector_size ==
         offset;
}

// The first error stays, so the order of the tests in check_entry_chs is their priority.
void set_error(partition_record* partition, int code) {
  if (partition->error_code == 0) partition->error_code = code;
}

void check_entry_chs(const u8* entry, partition_record* partition, const disk_record* disk) {
  const disk_geometry& g = disk->geometry;
  const entry_chs start = start_chs(entry);
  const entry_chs end = end_chs(entry);
  // The range tests come before the comparison with the LBA values. A start sector of 0 is
  // therefore reported as 1, although the address also fails to match and would give 6. The codes
  // are not tested in ascending order: a bad start cylinder (7) wins over a bad end head (4).
  if (start.sector == 0 || start.sector > g.sectors_per_track) set_error(partition, 1);
  if (end.sector == 0 || end.sector > g.sectors_per_track) set_error(partition, 2);
  if (start.head >= g.heads) set_error(partition, 3);
  if (start.cylinder >= g.cylinders) set_error(partition, 7);
  if (end.head >= g.heads) set_error(partition, 4);
  if (end.cylinder >= g.cylinders) set_error(partition, 8);
  // Without a geometry there is nothing to compare the addresses with.
  if (g.sectors_per_track == 0 || g.heads == 0) return;
  if (!chs_matches(disk, start, partition->part_offset)) {
    engine_log_error("BAD_RS LBA=%lu %lu\n", static_cast<unsigned long>(partition->part_offset / disk->sector_size),
                     static_cast<unsigned long>(chs_to_sector(disk, start.cylinder, start.head, start.sector)));
    set_error(partition, 6);
  }
  // The end address names the last sector, not the one after it. A start of 63 and a count of
  // 16002 end at sector 16064, which is 0/254/63 with 255 heads and 63 sectors.
  if (!chs_matches(disk, end, partition->part_offset + partition->part_size - disk->sector_size))
    set_error(partition, 9);
}

void add_description(const disk_record* disk, const partition_record* partition) {
  text_buffer_add("%s\n", describe_partition(DESCRIBE_FULL, disk, partition));
}

void add_description_with_error(const disk_record* disk, const partition_record* partition) {
  add_description(disk, partition);
  if (partition->error_code != 0) text_buffer_add("%s\n", errmsg_i386_entry2partition(partition->error_code));
}

void add_pair(const char* message, const disk_record* disk, const partition_record* a, const partition_record* b) {
  text_buffer_add("%s", message);
  add_description(disk, a);
  add_description(disk, b);
}

// Takes over the record: it ends up in the list or is freed, so callers must not touch it after
// this call.
partition_list* insert_or_free(partition_list* list, partition_record* partition) {
  int already_listed;
  list = partition_list_insert(list, partition, 0, &already_listed);
  if (already_listed) engine_free(partition);
  return list;
}

// Inclusive, so partitions that merely touch do not count as overlapping.
u64 last_byte(const partition_record* partition) { return partition->part_offset + partition->part_size - 1; }

// An equal start also counts as outside, because the first sector of the extended partition holds
// its first EBR.
bool outside(const partition_record* extended, const partition_record* partition) {
  return partition->part_offset <= extended->part_offset || last_byte(partition) > last_byte(extended);
}

// Warnings about the mix of entries in one EBR.
void check_ebr_entries(const u8* ebr) {
  unsigned bootable = 0, links = 0, os2 = 0, hidden = 0, data = 0;
  for (unsigned i = 0; i < PC_ENTRY_COUNT; ++i) {
    const u8* entry = pc_entry(ebr, i);
    const u8 type = entry[PC_ENT_TYPE];
    // Counted before empty entries are skipped, so a boot flag on an entry of type 0 gives the
    // warning too. Only 0x80 counts here, whereas decode_entry_i386 takes any nonzero value for a
    // primary.
    if (entry[PC_ENT_BOOT] == 0x80) ++bootable;
    if (type == 0) continue;
    // Each entry falls into one class. A hidden type next to a 0x83 gives the hidden warning but
    // not the one about several partitions.
    if (pc_is_extended_type(type))
      ++links;
    else if (type == 0x0A)
      ++os2;
    else if (type == 0x14 || type == 0x16 || type == 0x17)
      ++hidden;
    else
      ++data;
  }
  if (hidden > 0) text_buffer_add("Partition must not be hidden\n");
  if (os2 > 0) text_buffer_add("Multiboot must be a primary partition, not a logical\n");
  if (links > 1) text_buffer_add("A logical partition must not have more than one link to another logical partition\n");
  if (data > 1) text_buffer_add("A logical partition must contain only one partition\n");
  if (bootable > 0) text_buffer_add("Logical partition must not be bootable\n");
}

void check_link_place(const disk_record* disk, const partition_list* list, const partition_record* extended,
                      const partition_record* link) {
  if (outside(extended, link)) {
    add_pair("Must be in extended partition\n", disk, extended, link);
    return;
  }
  // The link is not in the list yet, so it cannot be reported against itself. Nested entries from
  // EBRs read earlier are the only ones compared.
  for (const partition_list* node = list; node != nullptr; node = node->next) {
    const partition_record* listed = node->part;
    if (listed->status != STATUS_EXT_NESTED) continue;
    if (listed->part_offset <= last_byte(link) && link->part_offset <= last_byte(listed))
      add_pair("Logical partition must be in its own extended partition\n", disk, listed, link);
  }
}

}  // namespace

// The result is never null, so it can go straight to a %s. Codes outside 0 to 9 are logged and
// give an empty text.
const char* errmsg_i386_entry2partition(int code) {
  switch (code) {
    case 0: return "";
    case 1: return "\nWarning: Bad starting sector (CHS and LBA don't match)";
    case 2: return "\nWarning: Bad ending sector (CHS and LBA don't match)";
    case 3: return "\nWarning: Bad starting head (CHS and LBA don't match)";
    case 4: return "\nWarning: Bad ending head (CHS and LBA don't match)";
    case 5: return "\nPartition end < start !";
    case 6: return "\nBad relative sector.";
    case 7: return "\nWarning: Bad starting cylinder (CHS and LBA don't match)";
    case 8: return "\nWarning: Bad ending cylinder (CHS and LBA don't match)";
    case 9: return "\nBad sector count.";
    default:
      engine_log_critical("errmsg_i386_entry2partition: unhandled error\n");
      return "";
  }
}

// base is what the entry's first sector counts from: 0 in the MBR, the start of the extended
// partition for a link, and the EBR itself for a logical partition. It is passed by value, so a
// caller may hand in the record's own part_offset even though the record is reset first.
int decode_entry_i386(const u8* entry, partition_record* partition, disk_record* disk, u64 base, int status,
                      u32 order, int verbose, int saveheader) {
  reset_partition_record(partition, &scheme_i386);
  partition->type_i386 = entry[PC_ENT_TYPE];
  // Widened before the multiplication, since sector 8388608 of 512 bytes is already at 2^32.
  partition->part_offset = base + static_cast<u64>(le32(entry + PC_ENT_FIRST)) * disk->sector_size;
  partition->part_size = static_cast<u64>(le32(entry + PC_ENT_COUNT)) * disk->sector_size;
  partition->order = order;
  // Only primaries turn bootable; extended and logical entries keep the status they were given.
  partition->status = status == STATUS_PRIMARY && entry[PC_ENT_BOOT] != 0 ? STATUS_PRIMARY_BOOT : status;
  // Needs part_offset and part_size, so it has to follow their assignment.
  check_entry_chs(entry, partition, disk);
  // The result of the content check is not used: a partition whose content fails it is still
  // returned.
  if (partition->scheme->check_partition != nullptr)
    partition->scheme->check_partition(disk, verbose, partition, saveheader);
  return 0;
}

// Returns 1 only when the endmark is absent. A geometry that is not accepted still returns 0, with
// all three fields set to zero.
int get_geometry_from_i386mbr(const u8* sector, int verbose, disk_geometry* geometry) {
  if (verbose > 1) engine_log_trace("get_geometry_from_i386mbr\n");
  if (!pc_has_endmark(sector)) return 1;
  for (unsigned i = 0; i < PC_ENTRY_COUNT; ++i) {
    const u8* entry = pc_entry(sector, i);
    if (entry[PC_ENT_TYPE] == 0) continue;
    const entry_chs end = end_chs(entry);
    // Values are only ever raised, so the caller has to pass a zeroed geometry. Cylinders and
    // heads count from 0 and need the + 1, sectors count from 1 and do not.
    if (geometry->cylinders < end.cylinder + 1) geometry->cylinders = end.cylinder + 1;
    if (geometry->heads < end.head + 1) geometry->heads = end.head + 1;
    if (geometry->sectors_per_track < end.sector) geometry->sectors_per_track = end.sector;
  }
  const u32 heads = geometry->heads;
  const u32 sectors = geometry->sectors_per_track;
  // 32 sectors are accepted with any number of heads, 63 only with the listed ones, so 17 heads
  // and 63 sectors are dropped.
  if (sectors == 32 || (sectors == 63 && (heads == 16 || heads == 32 || heads == 64 || heads == 128 ||
                                           heads == 240 || heads == 255))) {
    engine_log_info("Geometry from i386 MBR: head=%u sector=%u\n", heads, sectors);
    return 0;
  }
  if (sectors != 0) engine_log_warning("Geometry from i386 MBR: head=%u sector=%u\n", heads, sectors);
  geometry->cylinders = 0;
  geometry->heads = 0;
  geometry->sectors_per_track = 0;
  return 0;
}

// Expects the list as it stands after the MBR, before test_logical adds to it; a logical or nested
// entry would end in the default branch. A null list gives just the message that nothing is
// bootable.
void test_MBR_data(const partition_list* list) {
  unsigned bootable = 0, dos_fat = 0, extended = 0;
  for (const partition_list* node = list; node != nullptr; node = node->next) {
    const partition_record* partition = node->part;
    switch (partition->status) {
      case STATUS_PRIMARY_BOOT: ++bootable; [[fallthrough]];
      case STATUS_PRIMARY:
        if (partition->type_i386 == 0x01 || partition->type_i386 == 0x04 || partition->type_i386 == 0x06) ++dos_fat;
        break;
      case STATUS_EXT: ++extended; break;
      default: engine_log_critical("test_MBR_data: severe error\n");
    }
  }
  if (dos_fat >= 2) text_buffer_add("Partition Table contains two or more Primary DOS FAT partitions\n");
  if (extended >= 2) text_buffer_add("Partition Table may contain only one Extended partition\n");
  if (bootable == 0) text_buffer_add("No partition is bootable\n");
  if (bootable >= 2) text_buffer_add("Only one partition must be bootable\n");
}

// Compares neighbours only, which relies on a list ordered by offset. If A overlaps a later C,
// then whatever follows A starts no later than C and overlaps A too, so the result is still 1.
int report_space_conflicts(const disk_record* disk, const partition_list* list) {
  int conflict = 0;
  for (const partition_list* node = list; node != nullptr && node->next != nullptr; node = node->next) {
    if (last_byte(node->part) < node->next->part->part_offset) continue;
    add_pair("Space conflict between the following two partitions\n", disk, node->part, node->next->part);
    conflict = 1;
  }
  return conflict;
}

partition_list* test_logical(disk_record* disk, partition_list* list, int verbose, int saveheader) {
  const partition_record* extended = nullptr;
  // If the table has several extended entries, the last one in the list is followed.
  for (const partition_list* node = list; node != nullptr; node = node->next)
    if (node->part->status == STATUS_EXT) extended = node->part;
  if (extended == nullptr) return list;
  u8 ebr[PC_EBR_SIZE];
  u64 position = extended->part_offset;
  u32 next_logical = PC_FIRST_LOGICAL;
  // A chain may point back to an EBR already read; following it would never end.
  std::set<u64> visited;
  for (;;) {
    if (!visited.insert(position).second) {
      text_buffer_add("test_logical: the chain of extended partitions loops back\n");
      break;
    }
    // A short read ends the walk without a message, and the partitions found so far are kept.
    if (disk->read_at(disk, ebr, PC_EBR_SIZE, position) != static_cast<int>(PC_EBR_SIZE)) break;
    if (!pc_has_endmark(ebr)) {
      text_buffer_add("\ntest_logical: \nPartition sector doesn't have the endmark 0xAA55\n");
      break;
    }
    check_ebr_entries(ebr);
    bool has_link = false;
    u64 link_position = 0;
    for (unsigned i = 0; i < PC_ENTRY_COUNT; ++i) {
      const u8* entry = pc_entry(ebr, i);
      if (entry[PC_ENT_TYPE] == 0) continue;
      partition_record* partition = create_partition_record(&scheme_i386);
      if (verbose > 1) log_entry_i386(entry);
      if (pc_is_extended_type(entry[PC_ENT_TYPE])) {
        // Links count from the start of the extended partition, logicals from their own EBR. With
        // the extended partition at sector 4096, a link of 9 leads to the EBR at 4105, and a first
        // sector of 1 there means 4106.
        decode_entry_i386(entry, partition, disk, extended->part_offset, STATUS_EXT_NESTED, next_logical, verbose,
                          saveheader);
        add_description_with_error(disk, partition);
        check_link_place(disk, list, extended, partition);
        has_link = true;
        // Copied now because insert_or_free below may free the record. If an EBR has several
        // links, the last one is followed.
        link_position = partition->part_offset;
      } else {
        decode_entry_i386(entry, partition, disk, position, STATUS_LOGICAL, next_logical, verbose, saveheader);
        ++next_logical;
        if (verbose > 1) log_entry_i386(entry);
        add_description_with_error(disk, partition);
        if (outside(extended, partition))
          add_pair("Space conflict between the following two partitions\n", disk, extended, partition);
      }
      list = insert_or_free(list, partition);
    }
    // Tested after the whole EBR, so its remaining entries are still listed when the limit is
    // reached. The number grows with logicals only; a chain of bare links is ended by the visited
    // set or by an EBR without a link.
    if (!has_link || next_logical >= PC_LOGICAL_LIMIT) break;
    position = link_position;
  }
  return list;
}

// Null stands for a read error, a missing endmark and an empty table alike; the text buffer tells
// them apart. The caller owns the returned list.
partition_list* read_table_i386(disk_record* disk, int verbose, int saveheader) {
  text_buffer_reset();
  const u32 bytes = boot_sector_bytes(disk);
  auto* sector = static_cast<u8*>(engine_alloc(bytes));
  if (disk->read_at(disk, sector, bytes, 0) != static_cast<int>(bytes)) {
    text_buffer_add("\nPartition: Read error\n");
    engine_free(sector);
    return nullptr;
  }
  // Only the verdict on the endmark is used; the geometry of the disk is left as it is.
  disk_geometry scratch{};
  if (get_geometry_from_i386mbr(sector, verbose, &scratch) == 1) {
    text_buffer_add("\nPartition sector doesn't have the endmark 0xAA55\n");
    engine_free(sector);
    return nullptr;
  }
  partition_list* list = nullptr;
  for (unsigned i = 0; i < PC_ENTRY_COUNT; ++i) {
    const u8* entry = pc_entry(sector, i);
    if (entry[PC_ENT_TYPE] == 0) continue;
    partition_record* partition = create_partition_record(&scheme_i386);
    const int status = pc_is_extended_type(entry[PC_ENT_TYPE]) ? STATUS_EXT : STATUS_PRIMARY;
    // The order is the slot number, so an empty slot leaves a gap: an entry in the second slot is
    // 2 even if the first is unused.
    decode_entry_i386(entry, partition, disk, 0, status, i + 1, verbose, saveheader);
    if (verbose > 1) log_entry_i386(entry);
    add_description_with_error(disk, partition);
    list = insert_or_free(list, partition);
  }
  engine_free(sector);
  // Both checks run before the logicals are added, as those lie inside the extended partition and
  // would be reported as conflicts with it.
  test_MBR_data(list);
  report_space_conflicts(disk, list);
  list = test_logical(disk, list, verbose, saveheader);
  guess_heads_from_partitions(disk, list, verbose);
  return list;
}

// On entry part_offset is the position of the sector, and on success it becomes the start of the
// partition described there. Returns 1 with the record unchanged if nothing usable is found.
int find_i386_logical(partition_record* partition, const u8* sector, disk_record* disk) {
  if (partition->scheme != &scheme_i386) return 1;
  const u8* entry = pc_entry(sector, 0);
  // An EBR may hold the link first, in which case the partition is expected in the second entry.
  if (pc_is_extended_type(entry[PC_ENT_TYPE])) entry = pc_entry(sector, 1);
  switch (entry[PC_ENT_TYPE]) {
    case 0x01: case 0x04: case 0x06: case 0x07: case 0x0B: case 0x0C: case 0x0E: break;
    default: return 1;
  }
  // Sector 0 is the place of the MBR, so an EBR cannot be there.
  if (partition->part_offset == 0) return 1;
  decode_entry_i386(entry, partition, disk, partition->part_offset, STATUS_REMOVED, 0, 0, 0);
  partition->order = ORDER_NONE;
  return 0;
}

// Prints the fields as stored. The first sector is therefore relative to whatever the entry counts
// from, not a position on the disk.
void log_entry_i386(const u8* entry) {
  const char* name = pc_type_name(entry[PC_ENT_TYPE]);
  if (name != nullptr)
    engine_log_info(" %-20s ", name);
  else
    engine_log_info(" Sys=%02X               ", entry[PC_ENT_TYPE]);
  const entry_chs start = start_chs(entry);
  const entry_chs end = end_chs(entry);
  engine_log_info("%4u %3u %2u %4u %3u %2u %10lu %10lu\n", start.cylinder, start.head, start.sector, end.cylinder,
                  end.head, end.sector, static_cast<unsigned long>(le32(entry + PC_ENT_FIRST)),
                  static_cast<unsigned long>(le32(entry + PC_ENT_COUNT)));
}
