/*
 * Works on the finds of a search once they are in a list. ntfs_backup_pass probes the sectors just
 * before each NTFS volume that has a backup boot sector recorded and adds the volumes it finds
 * there, so its caller must go on with the returned list. report_partitions_beyond_disk only reads
 * its list and logs why those partitions don't fit, using log_found_partition for each entry.
 */
#include <cstring>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/base/size_text.h"
#include "engine/disk/tables/partition_description.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/fs/recognisers.h"
#include "engine/fs/recogniser_util.h"
#include "engine/fs/search/search_walk.h"
#include "engine/fs/search/search_results.h"

// Tries the 32 sectors before each source, farthest first. One candidate record serves all the
// probes and is reset each time; a hit goes into the list as a separate copy, so the next reset
// can't change a listed entry. min and max bound the first and last byte of what may be added.
partition_list* ntfs_backup_pass(disk_record* disk, partition_list* list, int verbose, int dump, u64 min, u64 max) {
  partition_record* candidate = create_partition_record(disk->scheme);
  u8 sector[512];
  const u64 s = disk->sector_size;
  // Collect first: inserting while walking the list would visit the new entries too.
  constexpr int MAX_SOURCES = 1024;
  u64 sources[MAX_SOURCES];
  int source_count = 0;
  for (const partition_list* node = list; node != nullptr && source_count < MAX_SOURCES; node = node->next)
    if (node->part->upart_type == UP_NTFS && node->part->boot_offset != 0) sources[source_count++] = node->part->part_offset;
  for (int i = 0; i < source_count; ++i) {
    for (u64 k = 32; k >= 1; --k) {
      // Keeps the unsigned subtraction below from wrapping. For a source at sector 20, k from 32
      // to 21 is skipped and k = 20 probes offset 0.
      if (sources[i] < k * s) continue;
      reset_partition_record(candidate, disk->scheme);
      candidate->part_offset = sources[i] - k * s;
      candidate->part_size = 0;
      if (!read_whole(disk, sector, sizeof sector, candidate->part_offset)) continue;
      // Both calls answer 0 on success; the second fills in the size that the range test below
      // needs.
      if (verify_ntfs_boot_sector(disk, sector, candidate, verbose, dump) != 0 ||
          build_ntfs_partition(disk, sector, candidate, verbose, 0) != 0)
        continue;
      candidate->status = STATUS_REMOVED;
      u64 end = 0;
      // The size comes from disk data, so the sum is checked for overflow before it is compared.
      // The end is the last byte: a start of 1048576 and a size of 512 give 1049087, which may
      // equal max.
      if (search_type_known(disk, candidate) && candidate->part_size > 1 && candidate->part_offset >= min &&
          add_u64(candidate->part_offset, candidate->part_size - 1, &end) && end <= max) {
        partition_record* copy = create_partition_record(disk->scheme);
        copy_partition_record(candidate, copy);
        int already_listed = 0;
        list = partition_list_insert(list, copy, 0, &already_listed);
        // The list didn't take the copy, so it is still owned here.
        if (already_listed) engine_free(copy);
      }
    }
  }
  engine_free(candidate);
  return list;
}

// The size is logged only together with the info text; a partition without that text gets the
// first line alone.
void log_found_partition(disk_record* disk, const partition_record* partition, unsigned level) {
  engine_log_at_level(level, "%s", describe_partition(DESCRIBE_ORDER | DESCRIBE_STATUS, disk, partition));
  if (partition->info_text[0] != '\0') {
    char size[64];
    format_size_text(size, partition->part_size);
    engine_log_at_level(level, "\n     %s, %s", partition->info_text, size);
  }
  engine_log_at_level(level, "\n");
}

// Answers 1 for an empty list, without logging, and 0 after a report. highest starts at the disk's
// own size, so it can't end up below it.
int report_partitions_beyond_disk(disk_record* disk, const partition_list* list) {
  if (list == nullptr) return 1;
  u64 highest = disk->disk_size;
  int count = 0;
  for (const partition_list* node = list; node != nullptr; node = node->next, ++count) {
    const u64 end = node->part->part_offset + node->part->part_size - 1;
    if (end > highest) highest = end;
  }
  engine_log_warning("%s\n", disk->describe(disk));
  engine_log_warning("Check the harddisk size: HD jumpers settings, BIOS detection...\n");
  // The LBA28 limit: 2^28 sectors.
  const u64 lba28 = (u64{1} << 28) * disk->sector_size;
  // With 512-byte sectors the limit is 137438953472 bytes. The hint is logged when the disk's size
  // stays within the limit while the highest end reaches it.
  if (disk->disk_size <= lba28 && highest >= lba28)
    engine_log_warning("Hint: update Windows to support LBA48 (minimum: W2K SP4 or XP SP1)");
  char disk_text[64];
  char highest_text[64];
  format_size_text(disk_text, disk->disk_size);
  format_size_text(highest_text, highest);
  engine_log_warning("The harddisk (%s) seems too small! (< %s)\n", disk_text, highest_text);
  engine_log_warning(count == 1 ? "The following partition can't be recovered:\n"
                                : "The following partitions can't be recovered:\n");
  for (const partition_list* node = list; node != nullptr; node = node->next)
    log_found_partition(disk, node->part, LOG_INFO);
  return 0;
}
