// Under Windows the walk reads an image-backed drive letter through the Win32 device layer,
// whose volumes report one head and one sector per track: every sector is a location.
#include <gtest/gtest.h>

#include <string>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/device/win32_device.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/fs/search/search_test_support.h"
#include "engine/fs/search/search_walk.h"
#include "testing/support/drive_slot.h"
#include "testing/support/test_paths.h"

namespace {

TEST(SearchWalkOnDrive, FindsThePartitionsOfAWipedTable) {
  kvtest::DriveSlot drive('S', kvtest::fixture_path("search\\drive_walk.img"));
  ASSERT_TRUE(drive.mapped());
  disk_record* disk = file_test_availability_win32(drive.device_name().c_str(), 0, 0);
  ASSERT_NE(disk, nullptr);
  disk->scheme = &scheme_i386;
  partition_list* found = search_part_quick(disk, nullptr);
  std::vector<searchtest::Span> truth = searchtest::sfdisk_partitions("drive_walk.json");
  ASSERT_EQ(truth.size(), 2u);
  truth[0].upart_type = UP_FAT32;
  truth[1].upart_type = UP_NTFS;
  std::string why;
  EXPECT_TRUE(searchtest::same_partitions(truth, searchtest::found(found), &why)) << why;
  partition_list_free(found);
  disk->release(disk);
}

}  // namespace
