// Writing a partition list as an MBR with its chain of extended boot records. Every sector to
// be written is worked out first; a list that would lose a partition, or a table sector that
// would land inside a partition or outside its extended partition, is refused before anything
// is written.
#include <cstring>
#include <vector>

#include "engine/disk/device/disk_record.h"
#include "ondisk/byte_order.h"
#include "engine/disk/device/chs.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/disk/tables/pc_boot_code.h"
#include "engine/disk/tables/pc_table.h"
#include "engine/disk/tables/table_notice.h"

namespace {

using sector_bytes = std::vector<u8>;

// An extended partition does not count as primary here, so code that fills the four MBR entries
// has to test STATUS_EXT as well.
bool is_primary(int status) { return status == STATUS_PRIMARY || status == STATUS_PRIMARY_BOOT; }
// The end is exclusive: the first byte after the partition. The sum can wrap around in 64 bits,
// which plan_layout detects by an end smaller than the start.
u64 end_of(const partition_record* p) { return p->part_offset + p->part_size; }

// The table sector at offset as it is now (zeros where it cannot be read), at least 512 bytes:
// on larger sectors the whole sector is rewritten around the table.
sector_bytes read_table_sector(disk_record* disk, u64 offset) {
  sector_bytes sector(boot_sector_bytes(disk), 0);
  const u32 size = static_cast<u32>(sector.size());
  // A short read counts as a failure too. The buffer is then wiped, so half-read bytes are not
  // written back; in write_mbr_i386 the zeros have no end mark, which leads to new boot code.
  if (disk->read_at(disk, sector.data(), size, offset) != static_cast<int>(size)) {
    engine_log_error("\nPartition: Read error\n");
    std::fill(sector.begin(), sector.end(), 0);
  }
  return sector;
}

// Returns 0 when the full sector was written and 1 for an error or a short write, so callers can
// combine results with | or +.
int write_sector(disk_record* disk, const sector_bytes& sector, u64 offset) {
  const u32 size = static_cast<u32>(sector.size());
  return disk->write_at(disk, sector.data(), size, offset) == static_cast<int>(size) ? 0 : 1;
}

// Packs a sector number into the three CHS bytes: head, sector with the top two cylinder bits, low
// cylinder byte. With 255 heads and 63 sectors, LBA 16065000 is cylinder 1000 (0x3E8), head 0,
// sector 1, giving 00 C1 E8. Heads and sectors per track must not be zero, since both are
// divisors.
void put_chs(const disk_record* disk, u64 lba, u8* field) {
  const u32 spt = disk->geometry.sectors_per_track;
  const u32 heads = disk->geometry.heads;
  const u64 cylinder = lba / spt / heads;
  // The cylinder has ten bits. Past 1023 the field holds the highest address it can express,
  // 254/255/255 for 255 heads and 63 sectors, and readers have to rely on the LBA fields.
  if (cylinder > 1023) {
    field[0] = static_cast<u8>(heads - 1);
    field[1] = static_cast<u8>(spt | 0xC0);
    field[2] = 0xFF;
    return;
  }
  field[0] = static_cast<u8>(lba / spt % heads);
  // Sectors count from 1 within a track, hence the + 1. Shifting right by 2 moves cylinder bits 8
  // and 9 to bits 6 and 7, above the six sector bits.
  field[1] = static_cast<u8>((lba % spt + 1) | ((cylinder >> 2) & 0xC0));
  field[2] = static_cast<u8>(cylinder & 0xFF);
}

// Empties the four entries and sets the end mark, leaving the bytes before the table as they were
// read.
void clear_entries(sector_bytes& sector) {
  std::memset(sector.data() + PC_TABLE_OFFSET, 0, PC_ENTRY_COUNT * PC_ENTRY_SIZE);
  sector[PC_ENDMARK_OFFSET] = 0x55;
  sector[PC_ENDMARK_OFFSET + 1] = 0xAA;
}

// The pointers belong to the caller's list, which must outlive the layout. ebrs[i] is the table
// sector describing logicals[i]; both stay empty when there is no extended partition.
struct pc_layout {
  const partition_record* extended = nullptr;
  std::vector<const partition_record*> logicals;  // in chain order
  std::vector<u64> ebrs;                          // the EBR of each logical (one when there is none)
};

// The sector where the EBR of next goes, after the logical previous: the start of the track
// before next's, else of its own track, else the sector just before next.
u64 place_next_ebr(const disk_record* disk, const partition_record* previous, const partition_record* next,
                   int verbose) {
  const u64 s = disk->sector_size;
  const u64 spt = disk->geometry.sectors_per_track;
  // Cannot wrap below zero: plan_layout has already refused overlaps, so next starts at or after
  // the end of previous, which is not empty.
  const u64 x = next->part_offset - s;
  const u64 x_lba = x / s;
  const u64 last_byte = end_of(previous) - 1;
  const u64 track = x_lba / spt;
  u64 candidate_track;
  // When x is the last sector of its track, next begins a track, and the track of x is already the
  // one before it. Otherwise next shares the track of x and the choice moves one track back; in
  // track 0 there is none, marked by all ones.
  if (x_lba % spt == spt - 1)
    candidate_track = track;
  else
    candidate_track = track == 0 ? ~u64{0} : track - 1;
  if (verbose > 1) {
    chs_position chs;
    offset_to_chs(disk, x, &chs);
    engine_log_verbose("nextext_start %lu/%u/%u %lu ? %lu\n", static_cast<unsigned long>(chs.cylinder), chs.head,
                       chs.sector, static_cast<unsigned long>(x_lba), static_cast<unsigned long>(last_byte / s));
  }
  if (candidate_track != ~u64{0} && candidate_track * spt * s > last_byte) return candidate_track * spt * s;
  if (track * spt * s > last_byte) return track * spt * s;
  // With no gap between the two logicals this sector lies inside previous. It is returned all the
  // same, and plan_layout refuses the list when it compares table sectors with partitions.
  return x;
}

// Why a list cannot be written as it is, or null when it can; fills the layout. Only the MBR that
// shields a GUID partition table may cap its count of sectors at 2^32 - 1.
const char* plan_layout(disk_record* disk, const partition_list* list, int verbose, bool shield, pc_layout* layout) {
  const u64 s = disk->sector_size;
  if (list == nullptr) return "no partition to write";
  // Must come before the loop, because the checks below divide by the sector size and
  // place_next_ebr divides by the track length.
  if (s == 0 || disk->geometry.heads == 0 || disk->geometry.sectors_per_track == 0) return "no geometry";
  bool used[PC_ENTRY_COUNT] = {};
  int bootable = 0;
  // The last partition seen that is not extended. The extended one is left out because it contains
  // its logicals and would look like an overlap with the first of them.
  const partition_record* before = nullptr;
  // Set once a primary follows a logical. A further logical is then refused, so the logicals form
  // one unbroken run after their extended partition.
  bool run_ended = false;
  for (const partition_list* node = list; node != nullptr; node = node->next) {
    const partition_record* p = node->part;
    if (p->scheme != &scheme_i386) return "a partition of another scheme";
    if (p->part_size == 0 || p->part_offset % s != 0 || p->part_size % s != 0) return "a partition not in whole sectors";
    if (end_of(p) < p->part_offset || end_of(p) > disk->disk_size) return "a partition past the disk's end";
    if (p->part_offset / s > 0xFFFFFFFFu) return "a partition starting past 2^32 sectors";
    if (!shield && p->part_size / s > 0xFFFFFFFFu) return "a partition of 2^32 sectors or more";
    if (p->type_i386 == 0 || p->type_i386 > 0xFF) return "a partition without a type";
    if (before != nullptr && p->part_offset < before->part_offset) return "a list not in disk order";
    switch (p->status) {
      case STATUS_PRIMARY_BOOT: ++bootable; [[fallthrough]];
      case STATUS_PRIMARY:
      case STATUS_EXT:
        // The range test comes first, so used is indexed from 0 to 3. Order numbers of logicals
        // are not checked, as their place in the chain comes from the list order.
        if (p->order < 1 || p->order > PC_ENTRY_COUNT || used[p->order - 1]) return "a primary entry number missing or repeated";
        used[p->order - 1] = true;
        if (layout->extended != nullptr && !layout->logicals.empty()) run_ended = true;
        break;
      case STATUS_LOGICAL:
        if (layout->extended == nullptr || run_ended) return "a logical partition outside the extended partition";
        if (p->part_offset < layout->extended->part_offset || end_of(p) > end_of(layout->extended))
          return "a logical partition outside the extended partition";
        layout->logicals.push_back(p);
        break;
      default: return "a partition that is not primary, logical or extended";
    }
    if (p->status == STATUS_EXT) {
      if (layout->extended != nullptr) return "two extended partitions";
      if (!pc_is_extended_type(p->type_i386)) return "an extended partition with another type";
      layout->extended = p;
    } else if (before != nullptr && before->status != STATUS_EXT && end_of(before) > p->part_offset) {
      return "overlapping partitions";
    }
    if (p->status != STATUS_EXT) before = p;
  }
  if (bootable > 1) return "two bootable partitions";
  // A second pass is needed because the loop above does not compare primaries with the extended
  // partition. Ranges are half open, so a primary may end exactly where the extended one starts.
  if (layout->extended != nullptr)
    for (const partition_list* node = list; node != nullptr; node = node->next)
      if (is_primary(node->part->status) && node->part->part_offset < end_of(layout->extended) &&
          end_of(node->part) > layout->extended->part_offset)
        return "a primary partition inside the extended partition";
  // Where every table sector goes, and that none lands in a partition.
  std::vector<u64> written{0};
  if (layout->extended != nullptr) {
    // The first EBR has no choice of place: the MBR entry points at the start of the extended
    // partition, and readers look for it there. This holds even without logicals.
    layout->ebrs.push_back(layout->extended->part_offset);
    for (std::size_t i = 1; i < layout->logicals.size(); ++i)
      layout->ebrs.push_back(place_next_ebr(disk, layout->logicals[i - 1], layout->logicals[i], verbose));
    for (std::size_t i = 0; i < layout->ebrs.size(); ++i) {
      const u64 ebr = layout->ebrs[i];
      if (ebr == 0 || ebr < layout->extended->part_offset || ebr + s > end_of(layout->extended))
        return "an EBR outside its extended partition";
      // The EBR must lie before its logical, since the entry stores the distance from one to the
      // other.
      if (i < layout->logicals.size() && ebr >= layout->logicals[i]->part_offset) return "an EBR after its partition";
      written.push_back(ebr);
    }
  }
  // Sector 0 is in the set, so a partition starting there is refused here. The extended partition
  // is skipped because its EBRs are meant to lie within it.
  for (const u64 sector : written)
    for (const partition_list* node = list; node != nullptr; node = node->next)
      if (node->part->status != STATUS_EXT && sector + s > node->part->part_offset && sector < end_of(node->part))
        return "a table sector inside a partition";
  return nullptr;
}

void log_entries(const sector_bytes& sector, bool only_used) {
  for (unsigned i = 0; i < PC_ENTRY_COUNT; ++i)
    if (!only_used || pc_entry(sector.data(), i)[PC_ENT_TYPE] != 0) log_entry_i386(pc_entry(sector.data(), i));
}

// Needs a layout that plan_layout accepted with an extended partition. EBRs are written from first
// to last, and a failed write does not stop the later ones.
int write_ebr_chain(disk_record* disk, const pc_layout& layout, int simulate, int verbose) {
  int result = 0;
  // Without logicals the extended partition still gets one empty EBR, so old entries there cannot
  // bring back a former chain.
  if (layout.logicals.empty()) {
    sector_bytes sector = read_table_sector(disk, layout.ebrs[0]);
    clear_entries(sector);
    if (simulate == 0) result = write_sector(disk, sector, layout.ebrs[0]);
    return result;
  }
  partition_record link;
  reset_partition_record(&link, &scheme_i386);
  link.type_i386 = 0x05;
  for (std::size_t i = 0; i < layout.logicals.size(); ++i) {
    const u64 at = layout.ebrs[i];
    if (verbose > 0) {
      chs_position chs;
      offset_to_chs(disk, at, &chs);
      engine_log_info("write_all_log_i386: CHS: %u/%u/%u,lba=%lu\n", chs.cylinder, chs.head, chs.sector,
                      static_cast<unsigned long>(at / disk->sector_size));
    }
    sector_bytes sector = read_table_sector(disk, at);
    const sector_bytes old = sector;
    clear_entries(sector);
    u8* entries = sector.data() + PC_TABLE_OFFSET;
    // The logical's start is stored relative to its own EBR: one that begins a 63-sector track
    // after it gets 63.
    encode_entry_i386(layout.logicals[i], disk, at, entries);
    if (i + 1 < layout.logicals.size()) {
      link.part_offset = layout.ebrs[i + 1];
      // A link spans from the next EBR to the end of that EBR's logical, and its start counts from
      // the extended partition. With the extended one at cylinder 2, the next EBR at 6 and its
      // logical ending at 8, it stores 4 cylinders as start and 2 as length. The last EBR gets no
      // link, which ends the chain.
      link.part_size = end_of(layout.logicals[i + 1]) - link.part_offset;
      encode_entry_i386(&link, disk, layout.extended->part_offset, entries + PC_ENTRY_SIZE);
    }
    if (simulate == 0) {
      result |= write_sector(disk, sector, at);
    } else if (verbose > 1) {
      log_entries(sector, true);
      log_sector_differences(old.data(), sector.data());
    }
  }
  return result;
}

}  // namespace

// The LBA start is relative to base, while both CHS addresses are absolute. base must not exceed
// the partition's start, or the subtraction wraps, and the partition must hold at least one
// sector, because the end address names its last sector.
void encode_entry_i386(const partition_record* partition, const disk_record* disk, u64 base, u8* entry) {
  const u64 s = disk->sector_size;
  std::memset(entry, 0, PC_ENTRY_SIZE);
  entry[PC_ENT_BOOT] = partition->status == STATUS_PRIMARY_BOOT ? 0x80 : 0;
  entry[PC_ENT_TYPE] = static_cast<u8>(partition->type_i386);
  const u64 first = (partition->part_offset - base) / s;
  const u64 count = partition->part_size / s;
  put_le32(entry + PC_ENT_FIRST, first > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(first));
  put_le32(entry + PC_ENT_COUNT, count > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(count));
  put_chs(disk, partition->part_offset / s, entry + PC_ENT_START_HEAD);
  put_chs(disk, (end_of(partition) - s) / s, entry + PC_ENT_END_HEAD);
}

// Both buffers must hold at least 512 bytes; on larger sectors the rest is not compared.
void log_sector_differences(const u8* old_sector, const u8* new_sector) {
  if (std::memcmp(old_sector, new_sector, 512) == 0) return;
  engine_log_info("\nSectors are different.\n");
  engine_log_info("buffer_org\n");
  for (unsigned i = 0; i < PC_ENTRY_COUNT; ++i)
    if (pc_entry(old_sector, i)[PC_ENT_TYPE] != 0) log_entry_i386(pc_entry(old_sector, i));
  engine_log_info("buffer\n");
  for (unsigned i = 0; i < PC_ENTRY_COUNT; ++i)
    if (pc_entry(new_sector, i)[PC_ENT_TYPE] != 0) log_entry_i386(pc_entry(new_sector, i));
  for (unsigned i = 0; i < 512; ++i)
    if (old_sector[i] != new_sector[i]) engine_log_info("%02X %02X %02X\n", i, old_sector[i], new_sector[i]);
  engine_log_info("\n");
}

int write_mbr_i386(disk_record* disk, const partition_list* list, int simulate, int verbose) {
  if (verbose > 0) engine_log_trace("\nwrite_mbr_i386: starting...\n");
  const sector_bytes old = read_table_sector(disk, 0);
  sector_bytes sector = old;
  // An existing end mark means boot code may be in use, so it is kept. Without one, all 446 bytes
  // before the table are cleared first, so nothing old remains behind the new code.
  if (!pc_has_endmark(old.data())) {
    if (verbose > 0) engine_log_info("Store new MBR code\n");
    std::memset(sector.data(), 0, 446);
    std::memcpy(sector.data(), pc_boot_code, PC_BOOT_CODE_SIZE);
  }
  // Clear an Apple driver descriptor's and a Sun label's signatures: the disk is a PC disk now.
  if (sector[0] == 0x45 && sector[1] == 0x52) sector[0] = 0;
  if (sector[508] == 0xDA && sector[509] == 0xBE) sector[508] = 0;
  clear_entries(sector);
  for (const partition_list* node = list; node != nullptr; node = node->next) {
    const partition_record* p = node->part;
    // Logicals are passed over here, since they are described by the EBR chain. The order number
    // picks the entry, so order 2 fills the second one even when the first is empty.
    if ((is_primary(p->status) || p->status == STATUS_EXT) && p->order >= 1 && p->order <= PC_ENTRY_COUNT)
      encode_entry_i386(p, disk, 0, sector.data() + PC_TABLE_OFFSET + (p->order - 1) * PC_ENTRY_SIZE);
  }
  if (verbose > 1) {
    log_entries(sector, false);
    log_sector_differences(old.data(), sector.data());
  }
  return simulate == 0 ? write_sector(disk, sector, 0) : 0;
}

// Writes the EBR chain alone: sector 0 is left as it is and nothing is flushed. The list is
// planned again because this can be called without write_pc_table.
int write_all_log_i386(disk_record* disk, const partition_list* list, int simulate, int verbose) {
  if (verbose > 0) engine_log_trace("write_all_log_i386: starting...\n");
  pc_layout layout;
  if (const char* refused = plan_layout(disk, list, verbose, false, &layout)) {
    engine_log_error("write_all_log_i386: %s\n", refused);
    return 1;
  }
  if (layout.extended == nullptr) {
    engine_log_info("No extended partition\n");
    return 0;
  }
  return write_ebr_chain(disk, layout, simulate, verbose);
}

// Planning comes before the first write, so a refused list leaves the disk untouched. Failures of
// the MBR, the chain and the flush are added up, and 0 means that all went well.
int write_pc_table(disk_record* disk, const partition_list* list, int simulate, int verbose, bool shield) {
  pc_layout layout;
  if (const char* refused = plan_layout(disk, list, verbose, shield, &layout)) {
    refuse_table_write(refused);
    return 1;
  }
  int result = write_mbr_i386(disk, list, simulate, verbose);
  if (layout.extended == nullptr)
    engine_log_info("No extended partition\n");
  else
    result += write_ebr_chain(disk, layout, simulate, verbose);
  if (disk->flush(disk) != 0) {
    engine_log_error("Partition: Flush error\n");
    result += 1;
  }
  return result;
}

int write_table_i386(disk_record* disk, const partition_list* list, int simulate, int verbose) {
  // An MBR over the one that shields a GUID partition table would leave two tables that
  // disagree; the disk keeps its GPT.
  if (has_protective_mbr(disk)) {
    refuse_table_write("sector 0 shields a GUID partition table, which a PC table would contradict");
    return 1;
  }
  return write_pc_table(disk, list, simulate, verbose, false);
}
