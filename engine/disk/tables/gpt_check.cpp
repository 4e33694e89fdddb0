#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/gpt_table.h"
#include "engine/disk/tables/gpt_types.h"
#include "engine/disk/tables/header_file.h"
#include "engine/disk/tables/partition_description.h"
#include "engine/disk/tables/partition_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/fs/recognisers.h"

namespace {

// The content test a type GUID calls for: 0 when it passes or there is none.
int test_gpt_contents(disk_record* disk, int verbose, partition_record* partition) {
  const u8* type = partition->type_guid;
  if (guid_equal(type, GPT_TYPE_MS_DATA) || guid_equal(type, GPT_TYPE_MS_RESERVED)) {
    // Data partitions never fail the check: the tests only name what they hold.
    if (check_FAT(disk, partition, verbose) != 0 && probe_exfat(disk, partition) != 0)
      probe_ntfs(disk, partition, verbose);
    return 0;
  }
  if (guid_equal(type, GPT_TYPE_LINUX_RAID)) {
    const int result = check_MD(disk, partition, verbose);
    if (result != 0) text_buffer_add("Invalid RAID superblock\n");
    return result;
  }
  if (guid_equal(type, GPT_TYPE_LINUX_LVM)) {
    int result = probe_lvm(disk, partition, verbose);
    if (result != 0) result = probe_lvm2(disk, partition, verbose);
    if (result != 0) text_buffer_add("No LVM or LVM2 structure\n");
    return result;
  }
  if (guid_equal(type, GPT_TYPE_MAC_HFS)) {
    int result = probe_hfs(partition, disk, verbose);
    if (result != 0) result = probe_hfsplus(disk, partition, verbose);
    if (result != 0) text_buffer_add("No HFS or HFS+ structure\n");
    return result;
  }
  return 0;
}

}  // namespace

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
