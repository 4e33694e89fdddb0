/*
 * Turns command text into partitions and adds them to a list. Each add starts from defaults that
 * span the disk, lets the tokens override them in any order until a word does not match, and then
 * checks the result as a whole. A record that fails is freed and the list comes back unchanged;
 * one that passes is inserted first and given its status afterwards, because the layout tests work
 * on the whole list. The cursor is left at the first text not taken, for the caller to go on with.
 */
#include "engine/disk/tables/manual_partition.h"

#include <cctype>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/gpt_guid.h"
#include "engine/disk/tables/humax_table.h"
#include "engine/disk/tables/partition_description.h"
#include "engine/disk/tables/partition_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/disk/tables/pc_table.h"

namespace {

bool has_command(const char** cursor) { return cursor != nullptr && *cursor != nullptr; }

// The hexadecimal number up to the next comma; a value past 32 bits stays at the largest one
// (which no scheme takes) instead of wrapping into a valid type.
u32 read_hex(const char** cursor) {
  while (**cursor == ',') ++*cursor;
  // With no hexadecimal digit, as in "ZZ", the value stays 0 and the text is still skipped up to
  // the comma.
  u64 value = 0;
  const char* text = *cursor;
  for (; std::isxdigit(static_cast<unsigned char>(*text)); ++text) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(*text)));
    value = value * 16 + static_cast<u64>(c <= '9' ? c - '0' : c - 'a' + 10);
    // Pinning the value just above 32 bits keeps later digits from overflowing 64 bits, and the
    // next round pins it again. "100000083" thus ends as 0xFFFFFFFF and not as 0x83.
    if (value > 0xFFFFFFFFu) value = 0x100000000u;
  }
  while (*text != '\0' && *text != ',') ++text;
  *cursor = text;
  return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(value);
}

// Index of the last item; an empty count gives 0 because 0 - 1 would wrap to the largest number.
u64 last_of(u64 count) { return count == 0 ? 0 : count - 1; }

// Inserts the partition unless it is listed already (then it is freed); null when not inserted.
partition_record* insert(partition_list** list, partition_record* partition) {
  int already_listed;
  *list = partition_list_insert(*list, partition, 0, &already_listed);
  if (already_listed == 0) return partition;
  engine_free(partition);
  return nullptr;
}

// Only for records not yet inserted: freeing one that the list holds would leave the list pointing
// at freed memory.
partition_list* reject(partition_list* list, partition_record* partition) {
  engine_free(partition);
  return list;
}

// The frame shared by GPT and XBox: first and last sector by LBA.
partition_list* add_by_lba(disk_record* disk, partition_list* list, const char** cursor, u64 first_minimum,
                           bool (*typed)(const partition_record*)) {
  const u64 s = disk->sector_size;
  partition_record* p = create_partition_record(disk->scheme);
  const u64 disk_last = last_of(disk->disk_size / s);
  // Sector 0 is never offered. For XBox the minimum is 2048 bytes in sectors, which is 4 with
  // 512-byte sectors, but 0 with 4096-byte ones and so raised to 1 here.
  u64 first = first_minimum > 1 ? first_minimum : 1;
  u64 last = disk_last;
  bool crossed = false;
  if (has_command(cursor)) {
    for (;;) {
      if (take_command_word(cursor, "s,")) {
        first = ask_number_in_command(cursor, first, first_minimum > 1 ? first_minimum : 1, disk_last,
                                      "Enter the starting sector ");
        // The end stays where it was: a start past it makes no partition.
        crossed = first > last;
      } else if (take_command_word(cursor, "S,")) {
        last = ask_number_in_command(cursor, last, first, disk_last, "Enter the ending sector ");
        // Checked again because a refused number returns the old end, which may still lie before
        // the start. After "S,5000,s,6000" a valid later "S," can put the range right.
        crossed = first > last;
      } else if (take_command_word(cursor, "T,")) {
        change_partition_type(disk, cursor, p);
      } else {
        break;
      }
    }
  }
  if (crossed || disk_last == 0) return reject(list, p);
  p->part_offset = first * s;
  // The last sector belongs to the partition: 2048 to 4095 gives 4095 + 1 - 2048 = 2048 sectors.
  p->part_size = (last + 1 - first) * s;
  if (!typed(p)) return reject(list, p);
  if (insert(&list, p) == nullptr) return list;
  p->status = STATUS_PRIMARY;
  // The record already sits in the list, so the check sees it as primary. If the layout refuses
  // it, it stays listed as removed.
  if (disk->scheme->check_layout != nullptr && disk->scheme->check_layout(list) != 0) p->status = STATUS_REMOVED;
  return list;
}

}  // namespace

void change_partition_type(disk_record* disk, const char** cursor, partition_record* partition) {
  if (!has_command(cursor) || partition->scheme == nullptr) return;
  const partition_scheme* own = partition->scheme;
  // GPT records borrow the scheme of "None", whose set_type fills the content kind and leaves the
  // type GUID alone.
  const partition_scheme* setter = own == &scheme_gpt ? &scheme_none : own;
  // Leaves before the number is read, so the cursor still points at the type digits and the
  // caller's token loop stops there.
  if (setter->set_type == nullptr) return;
  partition->scheme = setter;
  setter->set_type(partition, read_hex(cursor));
  engine_log_info("Change partition type:\n");
  engine_log_partition(disk, partition);
  // The log line above is written under the borrowed scheme; the record must have its own back
  // before it is checked or listed.
  partition->scheme = own;
}

partition_list* add_partition_i386(disk_record* disk, partition_list* list, const char** cursor) {
  const disk_geometry& g = disk->geometry;
  const u64 s = disk->sector_size;
  partition_record* p = create_partition_record(&scheme_i386);
  u64 c = 0, h = 0, sector = 1;
  // The default end is the last sector of the disk's geometry. Cylinders and heads count from 0
  // but sectors from 1, so the sector count is itself the last sector number.
  u64 end_c = last_of(g.cylinders), end_h = last_of(g.heads), end_sector = g.sectors_per_track;
  if (has_command(cursor)) {
    for (;;) {
      if (take_command_word(cursor, "c,"))
        c = ask_number_in_command(cursor, c, 0, last_of(g.cylinders), "Enter the starting cylinder ");
      else if (take_command_word(cursor, "h,"))
        h = ask_number_in_command(cursor, h, 0, last_of(g.heads), "Enter the starting head ");
      else if (take_command_word(cursor, "s,"))
        sector = ask_number_in_command(cursor, sector, 1, g.sectors_per_track, "Enter the starting sector ");
      else if (take_command_word(cursor, "C,"))
        end_c = ask_number_in_command(cursor, end_c, c, last_of(g.cylinders), "Enter the ending cylinder ");
      else if (take_command_word(cursor, "H,"))
        end_h = ask_number_in_command(cursor, end_h, 0, last_of(g.heads), "Enter the ending head ");
      else if (take_command_word(cursor, "S,"))
        end_sector = ask_number_in_command(cursor, end_sector, 1, g.sectors_per_track, "Enter the ending sector ");
      else if (take_command_word(cursor, "T,"))
        change_partition_type(disk, cursor, p);
      else
        break;
    }
  }
  // Sector 0 can get this far when a track has one sector, since ask_number_in_command checks no
  // range if its bounds are equal. It would make the subtractions below wrap.
  if (sector == 0 || end_sector == 0) return reject(list, p);
  // With 255 heads and 63 sectors, 1/1/1 is (1 * 255 + 1) * 63 + 1 - 1 = sector 16128.
  const u64 start = ((c * g.heads + h) * g.sectors_per_track + sector - 1) * s;
  const u64 end = ((end_c * g.heads + end_h) * g.sectors_per_track + end_sector - 1) * s;
  // Here end is the offset of the last sector, not the byte behind it, so a partition of a single
  // sector is refused too. This also catches a start cylinder typed after the end cylinder.
  if (end <= start || start == 0 || p->type_i386 == 0) return reject(list, p);
  p->part_offset = start;
  p->part_size = end + s - start;
  if (insert(&list, p) == nullptr) return list;
  // The list is tested first with the new record as removed. If it fails even so, the fault lies
  // in the other entries and no status is tried.
  p->status = STATUS_REMOVED;
  if (test_structure_i386(list) != 0) return list;
  // The first status that the structure test accepts wins, so a bootable primary is preferred to a
  // plain one. Logical is tried only when the start is not cylinder aligned.
  const int tries[] = {STATUS_LOGICAL, STATUS_PRIMARY_BOOT, STATUS_PRIMARY};
  for (const int status : tries) {
    if (status == STATUS_LOGICAL && start_not_cylinder_aligned(disk, p) == 0) continue;
    p->status = status;
    if (test_structure_i386(list) == 0) return list;
  }
  // Without this the record would keep the last status tried, which the test has just refused.
  p->status = STATUS_REMOVED;
  return list;
}

partition_list* add_partition_gpt(disk_record* disk, partition_list* list, const char** cursor) {
  return add_by_lba(disk, list, cursor, 1, [](const partition_record* p) { return !guid_is_zero(p->type_guid); });
}

partition_list* add_partition_xbox(disk_record* disk, partition_list* list, const char** cursor) {
  // The record needs 2048 bytes of room before it, expressed here in sectors.
  const u64 first_minimum = disk->sector_size == 0 ? 0 : 2048 / disk->sector_size;
  return add_by_lba(disk, list, cursor, first_minimum, [](const partition_record* p) { return p->type_xbox != 0; });
}

partition_list* add_partition_humax(disk_record* disk, partition_list* list, const char** cursor) {
  const disk_geometry& g = disk->geometry;
  const u64 s = disk->sector_size;
  partition_record* p = create_partition_record(&scheme_humax);
  u64 c = 0, end_c = last_of(g.cylinders);
  if (has_command(cursor)) {
    for (;;) {
      if (take_command_word(cursor, "c,"))
        c = ask_number_in_command(cursor, c, 0, last_of(g.cylinders), "Enter the starting cylinder ");
      else if (take_command_word(cursor, "C,"))
        end_c = ask_number_in_command(cursor, end_c, c, last_of(g.cylinders), "Enter the ending cylinder ");
      else if (take_command_word(cursor, "T,"))
        change_partition_type(disk, cursor, p);
      else
        break;
    }
  }
  const u64 track = g.sectors_per_track * s;
  const u64 start = c * g.heads * track;
  // Humax partitions cover whole cylinders, so the end is the last sector of the last head.
  // Cylinders 1 to 3 with 255 heads and 63 sectors run from sector 16065 to 64259, which is 48195
  // sectors.
  const u64 end = ((end_c * g.heads + g.heads - 1) * g.sectors_per_track + g.sectors_per_track - 1) * s;
  if (g.heads == 0 || g.sectors_per_track == 0 || end <= start || p->type_humax == 0) return reject(list, p);
  p->part_offset = start;
  p->part_size = end + s - start;
  if (insert(&list, p) == nullptr) return list;
  p->status = test_structure_humax(list) == 0 ? STATUS_PRIMARY : STATUS_REMOVED;
  return list;
}
