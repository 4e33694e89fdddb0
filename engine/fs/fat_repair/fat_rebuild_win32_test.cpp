// Under Windows, lost boot sectors of mkfs.fat volumes rebuilt through an image-backed drive
// letter: the layout is mkfs.fat's again and no sector but the boot sectors changed.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/device/win32_device.h"
#include "ondisk/byte_order.h"
#include "engine/fs/fat_repair/fat_rebuild.h"
#include "engine/fs/fs_test_support.h"
#include "testing/support/drive_slot.h"
#include "testing/support/test_paths.h"

namespace {

struct volume_case {
  const char* name;
  std::vector<u64> boot_sectors;
};

std::vector<u8> boot_sector(const std::string& path) { return fstest::read_image_bytes(path, 0, 512); }

// The BPB fields the rebuild recomputes: reserved, FATs, FAT length, root entries, cluster size,
// root cluster.
std::vector<u32> layout_of(const std::vector<u8>& b) {
  const bool fat32 = le16(&b[22]) == 0;
  return {le16(&b[14]), b[16], fat32 ? le32(&b[36]) : le16(&b[22]), le16(&b[17]), b[13], fat32 ? le32(&b[44]) : 0};
}

void zero_sector(const std::string& path, u64 sector) {
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(static_cast<std::streamoff>(sector * 512));
  const std::vector<char> zeros(512, 0);
  f.write(zeros.data(), 512);
}

// Sectors that differ between the two files, boot sectors left out.
unsigned changed_sectors(const std::string& a, const std::string& b, const std::vector<u64>& boot) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::vector<char> sa(512), sb(512);
  unsigned changed = 0;
  for (u64 s = 0; fa.read(sa.data(), 512) && fb.read(sb.data(), 512); ++s) {
    bool is_boot = false;
    for (u64 x : boot) is_boot = is_boot || x == s;
    if (!is_boot && sa != sb) ++changed;
  }
  return changed;
}

TEST(FatRebuildOnDrive, LostBootSectorsComeBackAsMkfsWroteThem) {
  const volume_case cases[] = {{"fat16", {0}}, {"fat32", {0, 1, 2, 6, 7, 8}}};
  for (const volume_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fixture = kvtest::fixture_path(std::string("fat_repair\\") + c.name + ".img");
    const std::string slot = kvtest::DriveSlot::slot_file('R');
    {
      std::ifstream in(fixture, std::ios::binary);
      std::ofstream out(slot, std::ios::binary | std::ios::trunc);
      out << in.rdbuf();
    }
    for (u64 s : c.boot_sectors) zero_sector(slot, s);
    fstest::LogCapture log;
    {
      kvtest::DriveSlot drive('R', slot);
      ASSERT_TRUE(drive.mapped());
      disk_record* disk = file_test_availability_win32(drive.device_name().c_str(), 0, DISK_ACCESS_READ_WRITE);
      ASSERT_NE(disk, nullptr);
      partition_record partition = fstest::fresh_partition(0, disk->disk_size);
      const char* command = "noconfirm,write";
      rebuild_FAT_BS(disk, &partition, 0, 0, 0, &command);
      disk->release(disk);
      // Checked before the slot goes: unmapping removes its file.
      EXPECT_EQ(layout_of(boot_sector(slot)), layout_of(boot_sector(fixture))) << log.text();
      EXPECT_EQ(changed_sectors(fixture, slot, c.boot_sectors), 0u);
    }
  }
}

}  // namespace
