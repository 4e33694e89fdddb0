// The table-writing exports on an image-backed drive letter: the found table written back,
// fresh boot code, and clearing with its notice.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/device/win32_device.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/disk/tables/pc_boot_code.h"
#include "engine/disk/tables/pc_table.h"
#include "engine/disk/tables/table_notice.h"
#include "engine/fs/search/search_jobs.h"
#include "engine/fs/search/search_test_support.h"
#include "testing/support/drive_slot.h"
#include "testing/support/memory_disk.h"
#include "testing/support/test_paths.h"

extern "C" {
// Declared by hand to match the exports. C linkage carries no parameter types, so a signature
// changed on one side only would still link.
int qmx_WriteFindPartition(disk_record* disk, partition_list* list);
int qmx_write_MBR_code(disk_record* disk);
int qmx_write_clean_table(disk_record* disk);
}

namespace {

// The buffer starts zeroed and keeps its full size, so a short or failed read shows up as trailing
// zeros.
std::vector<u8> file_bytes(const std::string& path, std::size_t count) {
  std::ifstream in(path, std::ios::binary);
  std::vector<u8> bytes(count);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
  return bytes;
}

// A global, because the handler is a plain function pointer and cannot capture a local.
std::string notices;
// The newline after each notice lets one exact comparison check both the text and the number of
// notices.
void take_notice(const char* text, const char*) { notices += std::string(text) + "\n"; }

// The steps build on each other: the written table is the input for the boot code check, and that
// sector is the input for the clearing check.
TEST(TableExports, FoundTableBootCodeAndClearing) {
  const std::string slot = kvtest::DriveSlot::slot_file('T');
  {
    // The test writes to the drive, so it uses a copy of the fixture. The inner scope closes both
    // streams, flushing the copy before it is mapped.
    std::ifstream in(kvtest::fixture_path("search\\drive_walk.img"), std::ios::binary);
    std::ofstream out(slot, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
  }
  // Declared before the disk guard, so it is destroyed after it and the mapping outlasts the open
  // disk.
  kvtest::DriveSlot drive('T', slot);
  ASSERT_TRUE(drive.mapped());
  kvtest::DiskGuard opened{file_test_availability_win32(drive.device_name().c_str(), 0, DISK_ACCESS_READ_WRITE)};
  disk_record* disk = opened.disk;
  ASSERT_NE(disk, nullptr);
  disk->scheme = &scheme_i386;

  // The quick search's proposal is not numbered: writing it would lose its partitions, and the
  // notice says so.
  partition_list* list = quick_search_result(disk, nullptr);
  ASSERT_NE(list, nullptr);
  notices.clear();
  set_table_notice_handler(take_notice);
  EXPECT_EQ(qmx_WriteFindPartition(disk, list), 2);
  set_table_notice_handler(nullptr);
  EXPECT_EQ(notices, "Partition table not written: a primary entry number missing or repeated.\n");
  // Numbering may change the head of the list, so the returned pointer replaces the old one.
  list = disk->scheme->number_partitions(disk, list);
  EXPECT_EQ(qmx_WriteFindPartition(disk, list), 1);
  partition_list_free(list);
  // Reads the table back from the disk instead of trusting the return value, then compares offsets
  // and sizes with the sfdisk listing.
  partition_list* table = read_table_i386(disk, 0, 0);
  std::vector<searchtest::Span> read;
  for (const partition_list* n = table; n != nullptr; n = n->next) read.push_back({n->part->part_offset, n->part->part_size});
  partition_list_free(table);
  std::string why;
  EXPECT_TRUE(searchtest::same_partitions(searchtest::sfdisk_partitions("drive_walk.json"), read, &why)) << why;

  const std::vector<u8> written = file_bytes(slot, 512);
  EXPECT_EQ(qmx_write_MBR_code(disk), 0);
  const std::vector<u8> booted = file_bytes(slot, 512);
  EXPECT_TRUE(std::equal(pc_boot_code, pc_boot_code + PC_BOOT_CODE_SIZE, booted.begin()));
  // Bytes 440 to 511 hold the disk signature, the partition entries and the closing marker, which
  // new boot code must leave alone.
  EXPECT_TRUE(std::equal(written.begin() + 440, written.end(), booted.begin() + 440));

  notices.clear();
  set_table_notice_handler(take_notice);
  EXPECT_EQ(qmx_write_clean_table(disk), 0);
  set_table_notice_handler(nullptr);
  EXPECT_EQ(notices, "Partition table has been cleared.You have to reboot for the change to take effect.\n");
  const std::vector<u8> cleared = file_bytes(slot, 512);
  // Four entries of 16 bytes make 64, filling bytes 446 to 509.
  EXPECT_EQ(std::vector<u8>(cleared.begin() + 446, cleared.begin() + 510), std::vector<u8>(64, 0));
  EXPECT_TRUE(std::equal(booted.begin(), booted.begin() + 446, cleared.begin()));
}

TEST(TableExports, ReadOnlyDiskAnswersTwo) {
  // The fixture is mapped directly here, since the disk is opened without the read-write flag.
  kvtest::DriveSlot drive('T', kvtest::fixture_path("search\\drive_walk.img"));
  ASSERT_TRUE(drive.mapped());
  kvtest::DiskGuard opened{file_test_availability_win32(drive.device_name().c_str(), 0, 0)};
  ASSERT_NE(opened.disk, nullptr);
  opened.disk->scheme = &scheme_i386;
  partition_record* p = create_partition_record(&scheme_i386);
  p->part_offset = 1048576;
  p->part_size = 1048576;
  p->type_i386 = 0x83;
  // Primary status and order 1 make the entry properly numbered, so the 2 expected below comes
  // from the read-only disk and not from a missing number.
  p->status = STATUS_PRIMARY;
  p->order = 1;
  partition_list* list = new_partition_node(p);
  EXPECT_EQ(qmx_WriteFindPartition(opened.disk, list), 2);
  partition_list_free(list);
}

}  // namespace
