/*
 * Runs the Win32 device code against image files mapped to drive letters, checking what it reports
 * and then reading the files directly to see what was really written. Objects are declared as slot
 * file, drive mapping and device, so that they are destroyed in the opposite order and the device
 * goes before its mapping.
 */
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/disk/device/win32_device.h"
#include "testing/support/drive_slot.h"
#include "testing/support/memory_disk.h"

extern "C" {
// The listed disks belong to the list, so a disk found in it may be used only until the list is
// freed.
disk_list* qmx_GetPartitionList();
int qmx_FreePartitionList(disk_list* list);
}

namespace {

// Makes a slot file of `size` bytes (sparse where the file system allows) with `head` at its start.
void make_image(const std::string& path, u64 size, const std::vector<u8>& head) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD returned = 0;
  // The result is ignored: where sparse files are unsupported, the image merely takes its full
  // space.
  DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
  DWORD written = 0;
  if (!head.empty()) WriteFile(file, head.data(), static_cast<DWORD>(head.size()), &written, nullptr);
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  // Moving the end beyond the written head extends the file, and the added part reads as zeros.
  SetFilePointerEx(file, end, nullptr, FILE_BEGIN);
  SetEndOfFile(file);
  CloseHandle(file);
}

// Bypasses the device code to show the file's real content. It shares reading and writing because
// the device may still hold the file open, and a short read returns fewer bytes, which fails the
// comparison.
std::vector<u8> read_file_at(const std::string& path, u64 offset, DWORD count) {
  std::vector<u8> bytes(count);
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(offset);
  SetFilePointerEx(file, position, nullptr, FILE_BEGIN);
  DWORD done = 0;
  ReadFile(file, bytes.data(), count, &done, nullptr);
  CloseHandle(file);
  bytes.resize(done);
  return bytes;
}

TEST(Win32Device, DriveLetterImageIsListedWithFallbackGeometry) {
  const std::string slot = kvtest::DriveSlot::slot_file('M');
  make_image(slot, 8 * 1024 * 1024, {});
  kvtest::DriveSlot drive('M', slot);
  ASSERT_TRUE(drive.mapped());
  disk_list* list = qmx_GetPartitionList();
  disk_record* found = nullptr;
  for (disk_list* node = list; node; node = node->next)
    if (std::strcmp(node->disk->device_name, "\\\\.\\M:") == 0) found = node->disk;
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->disk_size, 8u * 1024 * 1024);
  EXPECT_EQ(found->sector_size, 512u);  // from the read probe: Wine answers no geometry request
  EXPECT_EQ(found->geometry.heads, 1u);
  EXPECT_EQ(found->geometry.sectors_per_track, 1u);
  // 8388608 bytes in 512-byte sectors, with one sector per cylinder, make 16384 cylinders.
  EXPECT_EQ(found->geometry.cylinders, 8u * 1024 * 1024 / 512);
  EXPECT_EQ(found->scheme, &scheme_i386);  // blank and small: the PC default
  EXPECT_EQ(found->display_unit, DISPLAY_SECTORS);
  // The two sizes are the same 8388608 bytes divided by 1000 and by 1024, with fractions dropped.
  EXPECT_STREQ(found->describe(found), "Drive M: - 8388 KB / 8192 KiB - CHS 16384 1 1");
  EXPECT_STREQ(found->describe_short(found), "Drive M: - 8388 KB / 8192 KiB");
  EXPECT_EQ(qmx_FreePartitionList(list), 0);
}

TEST(Win32Device, TransfersBeyondFourGibibytesLandInPlace) {
  const std::string slot = kvtest::DriveSlot::slot_file('N');
  // 6 GiB puts the offsets beyond 32 bits. If the upper half were lost, the write at 5 GiB + 300
  // would land at 1 GiB + 300 and the direct file read would miss it.
  const u64 size = 6ull << 30;
  make_image(slot, size, {});
  kvtest::DriveSlot drive('N', slot);
  kvtest::DiskGuard device(file_test_availability_win32("\\\\.\\N:", 2, DISK_ACCESS_READ_WRITE));
  ASSERT_NE(device.disk, nullptr);
  EXPECT_EQ(device.disk->disk_size, size);
  std::vector<u8> patch(700);
  for (std::size_t i = 0; i < patch.size(); ++i) patch[i] = static_cast<u8>(i * 13 + 1);
  // The 700 bytes run from 300 to 999 within two 512-byte sectors, so both are only partly
  // overwritten.
  const u64 offset = (5ull << 30) + 300;  // misaligned: read-modify-write through the bounce buffer
  EXPECT_EQ(device.disk->write_at(device.disk, patch.data(), 700, offset), 700);
  EXPECT_EQ(device.disk->flush(device.disk), 0);
  EXPECT_EQ(read_file_at(slot, offset, 700), patch);
  std::vector<u8> back(700);
  EXPECT_EQ(device.disk->read_at(device.disk, back.data(), 700, offset), 700);
  EXPECT_EQ(back, patch);
  // The bytes before the patch share its first sector and must come through the rewrite unchanged.
  EXPECT_EQ(read_file_at(slot, offset - 300, 300), std::vector<u8>(300, 0));
  // The last sector reads in full; past the end nothing is read.
  EXPECT_EQ(device.disk->read_at(device.disk, back.data(), 512, size - 512), 512);
  // Reading at the exact end is not an error and returns 0, unlike a failed read.
  EXPECT_EQ(device.disk->read_at(device.disk, back.data(), 512, size), 0);
}

TEST(Win32Device, ReadOnlyDeviceRefusesWrites) {
  const std::string slot = kvtest::DriveSlot::slot_file('O');
  make_image(slot, 1024 * 1024, std::vector<u8>(512, 0x11));
  kvtest::DriveSlot drive('O', slot);
  // No write flag is passed, so the device is opened for reading only although the file itself
  // could be written.
  kvtest::DiskGuard device(file_test_availability_win32("\\\\.\\O:", 0, 0));
  ASSERT_NE(device.disk, nullptr);
  const std::vector<u8> patch(512, 0x22);
  EXPECT_EQ(device.disk->write_at(device.disk, patch.data(), 512, 0), -1);
  // A refused write must not mark the disk as changed.
  EXPECT_EQ(device.disk->written_flag, 0);
  EXPECT_EQ(read_file_at(slot, 0, 512), std::vector<u8>(512, 0x11));
  EXPECT_STREQ(device.disk->describe_short(device.disk), "Drive O: - 1048 KB / 1024 KiB (RO)");
}

TEST(Win32Device, PhantomPhysicalDriveOpensButDoesNotRead) {
  // Wine always offers \\.\PhysicalDrive0 with an invented geometry; every read fails.
  kvtest::DiskGuard device(file_test_availability_win32("\\\\.\\PhysicalDrive0", 0, DISK_ACCESS_READ_WRITE));
  if (device.disk == nullptr) GTEST_SKIP() << "no PhysicalDrive0 here";
  std::vector<u8> sector(512);
  // Accepts an error, nothing or a partial read, as long as it is not a full sector.
  EXPECT_LT(device.disk->read_at(device.disk, sector.data(), 512, 0), 512);
  autodetect_partition_scheme(device.disk);
  // With no readable sectors, detection has to end without a scheme instead of settling on a
  // default.
  EXPECT_EQ(device.disk->detected_scheme, nullptr);
}

TEST(Win32Device, BadInputGivesNoDisk) {
  // This name cannot be opened for writing or for reading, so both attempts fail before a record
  // exists.
  EXPECT_EQ(file_test_availability_win32("\\\\.\\PhysicalDrive15", 2, DISK_ACCESS_READ_WRITE), nullptr);
  const std::string slot = kvtest::DriveSlot::slot_file('P');
  // An empty image does open, so this case gets as far as the size check and its cleanup.
  make_image(slot, 0, {});
  kvtest::DriveSlot drive('P', slot);
  EXPECT_EQ(file_test_availability_win32("\\\\.\\P:", 0, 0), nullptr);  // zero-sized
}

}  // namespace
