// The recognisers each scheme's partition check runs for a partition's type.
#include "engine/disk/tables/partition_contents.h"

#include "engine/disk/tables/gpt_types.h"
#include "engine/disk/tables/partition_description.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/fs/recognisers.h"

namespace {

// The tests both the PC and the GPT checks run, each with the reason it adds on failure.
int test_md(disk_record* disk, int verbose, partition_record* partition) {
  const int result = check_MD(disk, partition, verbose);
  if (result != 0) text_buffer_add("Invalid RAID superblock\n");
  return result;
}

int test_lvm(disk_record* disk, int verbose, partition_record* partition) {
  int result = probe_lvm(disk, partition, verbose);
  // LVM2 is tried only after LVM fails, and its result replaces the first one, so the reason below
  // is added only when both fail.
  if (result != 0) result = probe_lvm2(disk, partition, verbose);
  if (result != 0) text_buffer_add("No LVM or LVM2 structure\n");
  return result;
}

int test_hfs(disk_record* disk, int verbose, partition_record* partition) {
  int result = probe_hfs(partition, disk, verbose);
  if (result != 0) result = probe_hfsplus(disk, partition, verbose);
  if (result != 0) text_buffer_add("No HFS or HFS+ structure\n");
  return result;
}

}  // namespace

// Runs the recogniser that the caller chose for a PC partition type and returns its result, 0 when
// the contents fit. Types marked none or untested pass with 0, as nothing is examined. Swap, bsd16
// and BeFS failures are returned without a reason added here.
int test_pc_contents(pc_content_test test, disk_record* disk, int verbose, partition_record* partition) {
  int result = 0;
  switch (test) {
    case pc_content_test::fat:
      result = check_FAT(disk, partition, verbose);
      if (result != 0) text_buffer_add("Invalid FAT boot sector\n");
      break;
    case pc_content_test::ntfs_exfat:
      result = probe_ntfs(disk, partition, verbose);
      // NTFS and exFAT share PC type 0x07, so either one is enough; exFAT is probed only when NTFS
      // fails.
      if (result != 0) result = probe_exfat(disk, partition);
      if (result != 0) text_buffer_add("Invalid NTFS or EXFAT boot\n");
      break;
    case pc_content_test::swap: result = probe_linux_swap(disk, partition, verbose); break;
    case pc_content_test::lvm: result = test_lvm(disk, verbose, partition); break;
    case pc_content_test::bsd8:
      result = probe_bsd_label(disk, partition, verbose, 8);
      // The caller can choose this test for other types too; only 0xA5 gets the reason, though the
      // failure is returned for each.
      if (result != 0 && partition->type_i386 == 0xA5) text_buffer_add("Invalid BSD disklabel\n");
      break;
    case pc_content_test::bsd16: result = probe_bsd_label(disk, partition, verbose, 16); break;
    case pc_content_test::hfs: result = test_hfs(disk, verbose, partition); break;
    case pc_content_test::befs: result = probe_befs(partition, disk); break;
    case pc_content_test::md: result = test_md(disk, verbose, partition); break;
    case pc_content_test::none:
    case pc_content_test::untested: break;
  }
  return result;
}

// Chooses the tests by the partition's type GUID. RAID, LVM and HFS types can fail; a type not
// listed here returns 0 without reading anything. For data partitions the order is FAT, exFAT,
// NTFS, and the first that succeeds ends the chain, so a later test cannot overwrite what it
// recorded.
int test_gpt_contents(disk_record* disk, int verbose, partition_record* partition) {
  const u8* type = partition->type_guid;
  if (guid_equal(type, GPT_TYPE_MS_DATA) || guid_equal(type, GPT_TYPE_MS_RESERVED)) {
    // Data partitions never fail the check: the tests only name what they hold.
    if (check_FAT(disk, partition, verbose) != 0 && probe_exfat(disk, partition) != 0)
      probe_ntfs(disk, partition, verbose);
    return 0;
  }
  if (guid_equal(type, GPT_TYPE_LINUX_RAID)) return test_md(disk, verbose, partition);
  if (guid_equal(type, GPT_TYPE_LINUX_LVM)) return test_lvm(disk, verbose, partition);
  if (guid_equal(type, GPT_TYPE_MAC_HFS)) return test_hfs(disk, verbose, partition);
  return 0;
}

// The result of the FATX probe is passed on with no reason added to the text buffer.
int test_xbox_contents(disk_record* disk, partition_record* partition) { return probe_fatx(partition, disk); }

int test_whole_disk_contents(disk_record* disk, int verbose, partition_record* partition) {
  // With no partition table to give a type, the recogniser is looked up from the file system type
  // already in the record. A type without a recogniser passes with 0, so 0 here does not prove
  // that anything was checked.
  const recogniser_member* member = recogniser_for_type(partition->upart_type);
  if (member == nullptr) return 0;
  const int result = member->check(disk, partition, verbose);
  if (result != 0 && (partition->upart_type == UP_MD || partition->upart_type == UP_MD1))
    text_buffer_add("Invalid RAID superblock\n");
  if (result != 0 && partition->upart_type == UP_NTFS) text_buffer_add("Invalid NTFS boot\n");
  return result;
}
