/*
 * Writes a partition to the engine log as its description, an optional second line with info text
 * and size, and a closing newline; lists are logged in node order.
 */
#include "engine/disk/tables/partition_log.h"

#include "engine/disk/base/engine_log.h"
#include "engine/disk/base/size_text.h"
#include "engine/disk/tables/partition_description.h"
#include "engine/disk/tables/partition_record.h"

void engine_log_partition(const disk_record* disk, const partition_record* partition) {
  // Passed through "%s" so that a percent sign in the text is not taken as a format.
  engine_log_info("%s", describe_partition(3, disk, partition));
  if (partition->info_text[0] != '\0') {
    char size[64];
    format_size_text(size, partition->part_size);
    engine_log_info("\n     %s, %s", partition->info_text, size);
  }
  engine_log_info("\n");
}

void engine_log_partition_list(const disk_record* disk, const partition_list* list) {
  for (const partition_list* node = list; node != nullptr; node = node->next)
    engine_log_partition(disk, node->part);
}
