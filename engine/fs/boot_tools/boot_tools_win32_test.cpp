// Under Windows, the NTFS and FAT32 boot-sector tools through an image-backed drive letter: a
// wiped boot sector is rebuilt as the format tool wrote it with no other sector changed, and
// the checks alone change no byte.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/device/win32_device.h"
#include "ondisk/byte_order.h"
#include "engine/fs/boot_tools/boot_sector_tools.h"
#include "engine/fs/boot_tools/ntfs_rebuild.h"
#include "engine/fs/fs_test_support.h"
#include "testing/support/drive_slot.h"
#include "testing/support/test_paths.h"

namespace {

using tool_call = std::function<void(disk_record*, partition_record*)>;

void zero_sector(const std::string& path, u64 sector, u32 sector_size) {
  // Opening for both reading and writing keeps the rest of the file; std::ios::out alone would
  // truncate it.
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(static_cast<std::streamoff>(sector * sector_size));
  const std::vector<char> zeros(sector_size, 0);
  f.write(zeros.data(), sector_size);
}

// Numbers of the sectors in which the two files differ.
std::vector<u64> differing_sectors(const std::string& a, const std::string& b, u32 sector_size) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::vector<char> sa(sector_size), sb(sector_size);
  std::vector<u64> out;
  // Stops at the first sector that either file cannot give whole, so a longer file's extra sectors
  // and a partial tail are not compared.
  for (u64 s = 0; fa.read(sa.data(), sector_size) && fb.read(sb.data(), sector_size); ++s)
    if (sa != sb) out.push_back(s);
  return out;
}

// What a run leaves behind: the sectors that differ from the fixture, the first 512 bytes of the
// slot and the log text. It stays empty when the drive could not be opened.
struct drive_run {
  std::vector<u64> changed;
  std::vector<u8> boot;
  std::string log;
};

// Copies the fixture to the drive slot, wipes the sectors, runs the tool on the drive and
// compares the slot with the fixture before the slot goes.
drive_run run_on_drive(const std::string& fixture, u32 sector_size, const std::vector<u64>& wiped,
                       const tool_call& tool) {
  const std::string slot = kvtest::DriveSlot::slot_file('S');
  {
    // The inner block closes both streams, so the copy is complete on disk before zero_sector
    // opens the same file.
    std::ifstream in(fixture, std::ios::binary);
    std::ofstream out(slot, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
  }
  for (u64 s : wiped) zero_sector(slot, s, sector_size);
  drive_run run;
  fstest::LogCapture log;
  kvtest::DriveSlot drive('S', slot);
  EXPECT_TRUE(drive.mapped());
  disk_record* disk = file_test_availability_win32(drive.device_name().c_str(), 0, DISK_ACCESS_READ_WRITE);
  EXPECT_NE(disk, nullptr);
  // The early return leaves boot empty. The rebuild tests assert its size before they index it.
  if (disk == nullptr) return run;
  // Set before the tool runs, since the tools turn sectors into byte offsets with this field.
  disk->sector_size = sector_size;
  partition_record partition = fstest::fresh_partition(0, disk->disk_size);
  tool(disk, &partition);
  // The device is closed before the slot file is read back for the comparison.
  disk->release(disk);
  // The comparison is with the untouched fixture, not with the wiped copy: a wiped sector that
  // came back byte for byte is not listed.
  run.changed = differing_sectors(fixture, slot, sector_size);
  run.boot = fstest::read_image_bytes(slot, 0, 512);
  run.log = log.text();
  return run;
}

TEST(BootToolsOnDrive, NtfsBootSectorRebuiltAndChecksWriteNothing) {
  const std::string fixture = kvtest::fixture_path("boot_tools\\ntfs_s512_c4096.img");
  const std::vector<u8> made = fstest::read_image_bytes(fixture, 0, 512);
  // The field at offset 40 is the sector count less one, which is also the number of the last
  // sector, where the backup boot sector lies.
  const u64 last = le64(&made[40]);
  drive_run run = run_on_drive(fixture, 512, {0}, [](disk_record* d, partition_record* p) {
    const char* command = "rebuildbs,noconfirm,write";
    ntfs_boot_sector(&command, d, p, 0, 0);
  });
  // The wiped sector was zeros, and a rebuild fills in the layout fields without bringing back the
  // boot code. The same bytes go to the backup, so both sectors differ from what the format tool
  // wrote, and no other may.
  EXPECT_EQ(run.changed, (std::vector<u64>{0, last})) << run.log;
  ASSERT_EQ(run.boot.size(), 512u);
  // These 64-bit fields are the volume size, the MFT's cluster and the mirror's cluster, all of
  // which the search had to work out without the boot sector.
  for (int at : {40, 48, 56}) EXPECT_EQ(le64(&run.boot[at]), le64(&made[at])) << "field " << at;
  for (int at : {11, 13, 64, 68}) EXPECT_EQ(run.boot[at], made[at]) << "field " << at;

  // Nothing is wiped this time, so any sector listed as changed was written by a command that is
  // meant to read.
  run = run_on_drive(fixture, 512, {}, [](disk_record* d, partition_record* p) {
    const char* command = "dump,repairmft";
    ntfs_boot_sector(&command, d, p, 0, 0);
  });
  EXPECT_NE(run.log.find("MFT and MFT mirror matches perfectly."), std::string::npos) << run.log;
  EXPECT_TRUE(run.changed.empty());
}

TEST(BootToolsOnDrive, Fat32BootSectorRebuiltAndChecksWriteNothing) {
  const std::string fixture = kvtest::fixture_path("boot_tools\\fat32_s512.img");
  const std::vector<u8> made = fstest::read_image_bytes(fixture, 0, 512);
  drive_run run = run_on_drive(fixture, 512, {0}, [](disk_record* d, partition_record* p) {
    const char* command = "rebuildbs,noconfirm,write";
    fat32_boot_sector(&command, d, p, 0, 0, 0);
  });
  // FAT32 keeps its boot code and information sector in sectors 0 to 2 and a copy of them in 6 to
  // 8. A change elsewhere would have hit other reserved sectors, the FATs or the data.
  for (u64 s : run.changed) EXPECT_TRUE(s <= 2 || (s >= 6 && s <= 8)) << "sector " << s << "\n" << run.log;
  ASSERT_EQ(run.boot.size(), 512u);
  // Reserved sectors, FATs, FAT length, cluster size, root cluster.
  for (int at : {14, 36, 44}) EXPECT_EQ(le16(&run.boot[at]), le16(&made[at])) << "field " << at;
  for (int at : {13, 16}) EXPECT_EQ(run.boot[at], made[at]) << "field " << at;

  // Runs on the unwiped fixture, where the boot sector and its backup must compare equal and the
  // listing must leave the volume as it was.
  run = run_on_drive(fixture, 512, {}, [](disk_record* d, partition_record* p) {
    const char* command = "dump,list";
    fat32_boot_sector(&command, d, p, 0, 0, 0);
  });
  EXPECT_NE(run.log.find("Sectors are identical."), std::string::npos) << run.log;
  EXPECT_TRUE(run.changed.empty());
}

}  // namespace
