// Under Windows, FAT32 and NTFS volumes on image-backed drive letters are recognised through the
// PC scheme's partition check, reading through the Win32 device layer.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/disk/device/win32_device.h"
#include "testing/support/drive_slot.h"
#include "testing/support/test_paths.h"

namespace {

// Each case maps a volume image to a drive letter, opens that drive as a Win32 disk and hands a
// hand-made partition record to the i386 scheme's check. The record covers the whole disk, so the
// volume's first byte is the partition's first byte. The check must return 0 and fill in the
// content type, label and description that the case lists. The drive slot is declared before the
// disk is opened, so it is still in scope when the disk is released.
struct VolumeCase {
  const char* name;
  const char* image;
  char letter;
  u32 type_i386;
  int upart_type;
  const char* label;
  const char* info;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failures instead
// of the struct's raw bytes.
void PrintTo(const VolumeCase& c, std::ostream* out) { *out << c.name; }

class PcSchemeCheckOnDrive : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(PcSchemeCheckOnDrive, RecognisesTheVolume) {
  const VolumeCase& c = GetParam();
  kvtest::DriveSlot drive(c.letter, kvtest::fixture_path(std::string("fs\\") + c.image));
  ASSERT_TRUE(drive.mapped());
  disk_record* disk = file_test_availability_win32(drive.device_name().c_str(), 0, 0);
  ASSERT_NE(disk, nullptr);
  partition_record* partition = create_partition_record(&scheme_i386);
  partition->part_offset = 0;
  partition->part_size = disk->disk_size;
  partition->type_i386 = c.type_i386;
  partition->status = STATUS_PRIMARY;
  // 0 means recognised; upart_type is then 11 for the FAT32 case and 32 for the NTFS case.
  EXPECT_EQ(scheme_i386.check_partition(disk, 0, partition, 0), 0);
  EXPECT_EQ(partition->upart_type, c.upart_type);
  EXPECT_STREQ(partition->volume_label, c.label);
  EXPECT_STREQ(partition->info_text, c.info);
  engine_free(partition);
  disk->release(disk);
}

// The lambda turns each case name into a test name suffix, so names must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Volumes, PcSchemeCheckOnDrive,
                         ::testing::Values(VolumeCase{"fat32", "fat32_512.img", 'Q', 0x0C, 11, "",
                                                      "FAT32, blocksize=512"},
                                           VolumeCase{"ntfs", "ntfs_4096.img", 'R', 0x07, 32, "NTFS4096",
                                                      "NTFS, blocksize=4096"}),
                         [](const ::testing::TestParamInfo<VolumeCase>& info) { return info.param.name; });

}  // namespace
