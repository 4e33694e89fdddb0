/*
 * Turns the partitions a search found into a layout a partition table can hold. lay_out_finds runs
 * the scheme's own layout and tries GPT where a PC table falls short, align_partition_ends rounds
 * the ends, partition_list_drop_deleted removes what the layout rejected, and add_ext_part_i386
 * wraps the logical partitions. They work in place on one linked list of records, and the last two
 * may change its head, so the caller must keep the returned pointer. Removed entries have to be
 * dropped before the extended partition is built, since they would be counted as primaries there.
 */
#include "engine/fs/search/proposed_table.h"

#include "engine/disk/device/disk_record.h"
#include "engine/disk/device/chs.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/gpt_table.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/tables/partition_schemes.h"

namespace {

constexpr u64 MIB = 1048576;

struct disk_units {
  u64 s;  // sector
  u64 t;  // track
  u64 c;  // cylinder
};

disk_units units_of(const disk_record* disk) {
  const u64 s = disk->sector_size;
  const u64 t = s * disk->geometry.sectors_per_track;
  return {s, t, t * disk->geometry.heads};
}

u64 round_down(u64 value, u64 unit) { return unit == 0 ? value : value / unit * unit; }
u64 round_up(u64 value, u64 unit) {
  if (unit == 0 || value % unit == 0) return value;
  return value / unit * unit + unit;
}
u64 end_of(const partition_record* p) { return p->part_offset + p->part_size; }

}  // namespace

u32 partition_alignment_unit(const disk_record* disk, u64 offset) {
  const disk_units u = units_of(disk);
  if (offset % MIB == 0) return static_cast<u32>(MIB);
  // A start one track into a cylinder, as for a partition placed after the track of a partition
  // table, counts as cylinder aligned: 32256 with 255 heads and 63 sectors gives the unit 8225280.
  if (u.c != 0 && (offset % u.c == 0 || offset % u.c == u.t)) return static_cast<u32>(u.c);
  if (u.t != 0 && offset % u.t == 0) return static_cast<u32>(u.t);
  return static_cast<u32>(u.s);
}

void align_partition_ends(partition_list* list, const disk_record* disk, int align) {
  const bool by_start = align != 0 && disk->scheme == &scheme_i386;
  for (partition_list* node = list; node != nullptr; node = node->next) {
    partition_record* p = node->part;
    const u64 unit = by_start ? partition_alignment_unit(disk, p->part_offset) : disk->sector_size;
    if (unit == 0) continue;
    const u64 last = p->part_offset + p->part_size + unit - 2;
    if (last < p->part_offset) continue;  // would wrap: a size no disk has
    // Start 512, size 1000 and unit 512 give last 2022, end 1536 and size 1024.
    u64 end = last / unit * unit;
    // A unit larger than the rest of the disk never carries the end past it.
    const u64 old_end = p->part_offset + p->part_size;
    // Only excess made by the rounding is cut; a partition that already ended past the disk keeps
    // its rounded end.
    if (by_start && end > disk->disk_size && old_end <= disk->disk_size) end = disk->disk_size;
    if (end > p->part_offset) p->part_size = end - p->part_offset;
  }
}

namespace {

unsigned kept_count(const partition_list* list) {
  unsigned count = 0;
  for (const partition_list* node = list; node != nullptr; node = node->next)
    if (node->part->status != STATUS_REMOVED) ++count;
  return count;
}

// PC entries hold start and length as 32-bit sector counts, so with 512-byte sectors each must
// stay below 2 TiB.
bool past_pc_limits(const disk_record* disk, const partition_record* p) {
  const u64 s = disk->sector_size;
  return p->part_offset / s > 0xFFFFFFFFu || p->part_size / s > 0xFFFFFFFFu;
}

// What a PC table holds of a PC layout: false when a find that overlaps no other was left out or
// lies past what its entries can express.
bool pc_holds_finds(const disk_record* disk, const partition_list* list, unsigned* kept) {
  *kept = 0;
  bool holds = true;
  for (const partition_list* node = list; node != nullptr; node = node->next) {
    // Finds marked to_be_removed overlap others; they neither count as kept nor make the PC table
    // fall short.
    if (node->to_be_removed != 0) continue;
    if (node->part->status == STATUS_REMOVED || past_pc_limits(disk, node->part))
      holds = false;
    else
      ++*kept;
  }
  return holds;
}

bool gpt_holds_kept(const disk_record* disk, const partition_list* list) {
  u64 first = 0;
  u64 last = 0;
  if (!gpt_usable_lbas(disk, &first, &last)) return false;
  const u64 s = disk->sector_size;
  for (const partition_list* node = list; node != nullptr; node = node->next) {
    const partition_record* p = node->part;
    if (p->status == STATUS_REMOVED) continue;
    // The zero test comes first because the last sector is computed as the end minus 1. Start 2048
    // with 2048 sectors ends at 4095, which may equal last.
    if (p->part_size == 0 || p->part_offset % s != 0 || p->part_size % s != 0 || p->part_offset / s < first ||
        (p->part_offset + p->part_size) / s - 1 > last)
      return false;
  }
  return true;
}

void move_finds(disk_record* disk, partition_list* list, const partition_scheme* from, const partition_scheme* to) {
  disk->scheme = to;
  for (partition_list* node = list; node != nullptr; node = node->next)
    if (node->part->scheme == from) node->part->scheme = to;
}

}  // namespace

void lay_out_finds(disk_record* disk, partition_list* list, int verbose) {
  const partition_scheme* scheme = disk->scheme;
  if (scheme->prepare_layout != nullptr) scheme->prepare_layout(disk, list, verbose);
  unsigned pc_kept = 0;
  if (scheme != &scheme_i386 || pc_holds_finds(disk, list, &pc_kept)) return;
  move_finds(disk, list, &scheme_i386, &scheme_gpt);
  scheme_gpt.prepare_layout(disk, list, verbose);
  // GPT has to keep strictly more: five partitions against four in the PC layout pass, while a tie
  // stays with PC.
  if (scheme_gpt.check_layout(list) == 0 && gpt_holds_kept(disk, list) && kept_count(list) > pc_kept) {
    engine_log_info("A PC partition table cannot hold the partitions found: %s proposed.\n", scheme_gpt.name);
    return;
  }
  // The trial worked on the same list, so the PC layout is run again to leave its own result
  // there.
  move_finds(disk, list, &scheme_gpt, &scheme_i386);
  scheme_i386.prepare_layout(disk, list, verbose);
}

partition_list* partition_list_drop_deleted(partition_list* list) {
  partition_list* node = list;
  while (node != nullptr) {
    partition_list* next = node->next;
    if (node->part->status == STATUS_REMOVED) {
      if (node->prev != nullptr) node->prev->next = next;
      if (next != nullptr) next->prev = node->prev;
      if (node == list) list = next;
      engine_free(node->part);
      engine_free(node);
    }
    node = next;
  }
  return list;
}

namespace {

struct logical_span {
  partition_list* first = nullptr;
  partition_list* last = nullptr;
};

// The largest extended partition that fits between the logicals' neighbours.
void largest_extent(const disk_record* disk, const logical_span& span, u64* start, u64* end) {
  // Here and in smallest_extent, *end is the offset of the last sector, not the first byte after
  // it; add_ext_part_i386 adds one sector to get the size.
  const disk_units u = units_of(disk);
  const partition_record* first = span.first->part;
  const partition_record* last = span.last->part;
  const bool mib = first->part_offset % MIB == 0;
  if (span.first->prev == nullptr) {
    const u64 unit = mib ? MIB : u.t;
    // The sector before the first logical has to stay inside, so it limits the start when the MiB
    // or track unit lies further on.
    const u64 before = first->part_offset - u.s;
    *start = unit < before ? unit : before;
  } else {
    const u64 p = end_of(span.first->prev->part);
    *start = p;
    // The next boundary after the previous partition is used only if it still lies before the
    // first logical; w >= p rejects a wrapped result.
    const u64 w = mib ? round_up(p, MIB) : (chs_cylinder_of_offset(disk, p - 1) + 1) * u.c;
    if (w < first->part_offset && w >= p) *start = w;
  }
  const u64 last_sector = end_of(last) - u.s;
  if (span.last->next == nullptr) {
    const u64 disk_last = disk->disk_size - u.s;
    *end = last_sector > disk_last ? last_sector : disk_last;
  } else {
    *end = span.last->next->part->part_offset - u.s;
  }
  // With a neighbour at 8 MiB, *end is 8 MiB - 512, rounds down to 7 MiB and becomes 7 MiB - 512.
  // The step is skipped if it would cut the last logical.
  const u64 boundary = *start % MIB == 0 ? round_down(*end, MIB) : round_down(*end, u.c);
  if (boundary >= u.s && last_sector <= boundary - u.s) *end = boundary - u.s;
}

// The smallest extended partition around the logicals, on the usual boundaries where they fit.
void smallest_extent(const disk_record* disk, const logical_span& span, u64* start, u64* end) {
  const disk_units u = units_of(disk);
  const partition_record* first = span.first->part;
  const u64 v = first->part_offset - u.s;
  u64 w;
  if (first->part_offset % MIB == 0) {
    w = round_down(v, MIB);
  } else {
    const u64 cylinder = chs_cylinder_of_offset(disk, v);
    // In cylinder 0 the extended partition starts on the second track, clear of the partition
    // table in sector 0.
    w = cylinder * u.c + (cylinder == 0 ? u.t : 0);
  }
  const bool after_previous = span.first->prev == nullptr || w >= end_of(span.first->prev->part);
  *start = w != 0 && w < first->part_offset && after_previous ? w : v;
  const u64 last_sector = end_of(span.last->part) - u.s;
  u64 x;
  if (*start % MIB == 0)
    x = round_up(last_sector, MIB) - u.s;
  else
    x = chs_cylinder_of_offset(disk, last_sector) * u.c + u.c - u.s;
  *end = x < disk->disk_size ? x : last_sector;
}

}  // namespace

partition_list* add_ext_part_i386(const disk_record* disk, partition_list* list, int max, int verbose) {
  logical_span span;
  u32 order = 0;
  unsigned entries = 0;
  for (partition_list* node = list; node != nullptr;) {
    partition_list* next = node->next;
    partition_record* p = node->part;
    if (p->status == STATUS_EXT) {
      order = p->order;
      if (node->prev != nullptr) node->prev->next = next;
      if (next != nullptr) next->prev = node->prev;
      if (node == list) list = next;
      engine_free(p);
      engine_free(node);
    } else if (p->status == STATUS_LOGICAL) {
      if (span.first == nullptr) span.first = node;
      span.last = node;
    } else {
      ++entries;
    }
    node = next;
  }
  if (span.first == nullptr) return list;
  // The extended partition itself takes an entry, so three primaries already reach 4 and force the
  // largest form.
  ++entries;
  const disk_units u = units_of(disk);
  // Zero units would divide by zero below, and a first logical in sector 0 has no sector before
  // it.
  if (u.s == 0 || u.t == 0 || u.c == 0 || span.first->part->part_offset < u.s) return list;
  u64 start;
  u64 end;
  if (entries == 4 || max != 0) {
    if (verbose > 0) engine_log_info("add_ext_part_i386: max\n");
    largest_extent(disk, span, &start, &end);
  } else {
    if (verbose > 0) engine_log_info("add_ext_part_i386: min\n");
    smallest_extent(disk, span, &start, &end);
  }
  partition_record* ext = create_partition_record(disk->scheme);
  ext->order = order;
  // 1023 is the highest cylinder a CHS field can name; type 0x0F marks an extended partition
  // addressed by LBA.
  ext->type_i386 = end / u.c > 1023 ? 0x0F : 0x05;
  ext->part_offset = start;
  ext->status = STATUS_EXT;
  ext->part_size = end + u.s - start;
  int already_listed;
  list = partition_list_insert(list, ext, 0, &already_listed);
  // The list did not take the record, so it is freed here.
  if (already_listed) engine_free(ext);
  return list;
}
