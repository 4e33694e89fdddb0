/*
 * Tests a GPT partition's contents with the log masked, then reports a failure once to both the
 * log and the text buffer. The mask's scope closes before that report, which would otherwise be
 * masked too. The header is saved only on failure and when saveheader is positive.
 */
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/gpt_table.h"
#include "engine/disk/tables/header_file.h"
#include "engine/disk/tables/partition_contents.h"
#include "engine/disk/tables/partition_description.h"
#include "engine/disk/tables/partition_log.h"
#include "engine/disk/tables/partition_record.h"

int check_part_gpt(disk_record* disk, int verbose, partition_record* partition, int saveheader) {
  int result;
  {
    log_mask_scope quiet(0);
    result = test_gpt_contents(disk, verbose, partition);
  }
  if (result != 0) {
    engine_log_error("check_part_gpt failed for partition\n");
    engine_log_partition(disk, partition);
    text_buffer_add("%s\n", describe_partition(DESCRIBE_ORDER | DESCRIBE_STATUS, disk, partition));
    if (saveheader > 0) save_header(disk, partition, verbose);
  }
  return result;
}
