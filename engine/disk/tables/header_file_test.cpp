/*
 * Checks the two evidence files by writing real ones and comparing their bytes, sizes and parsed
 * contents. The fixture gives each test an empty folder, makes it the current folder and names it
 * for "header.log", then undoes both settings afterwards, because they hold for the whole process.
 * Partitions come from pc_partition and the disks live in memory, so the offsets, types and CHS
 * values expected are known exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/tables/header_file.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/disk/tables/table_test_support.h"
#include "testing/support/memory_disk.h"
#include "testing/support/test_paths.h"

namespace {

namespace fs = std::filesystem;
using kvtest::Bytes;

// Runs each test in an empty folder of its own, which is the current folder (where "backup.log"
// goes) and the folder given for "header.log".
class EvidenceFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = fs::path(kvtest::scratch_dir()) / info->name();
    // Files left by an earlier run must go first, since both logs are opened for appending and old
    // records would spoil the sizes.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // Remembered before the change, so that TearDown can go back to it.
    previous_ = fs::current_path();
    fs::current_path(folder_);
    set_header_log_folder(folder_.string().c_str());
  }
  void TearDown() override {
    set_header_log_folder(nullptr);
    fs::current_path(previous_);
  }

  static std::string read_file(const char* name) {
    // Binary mode keeps the byte count exact. A file that does not exist reads as an empty string.
    std::ifstream in(name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // A text file as read back in text mode (Windows ends its lines with CR LF).
  static std::string read_text(const char* name) {
    std::string text = read_file(name);
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
  }

 private:
  fs::path folder_;
  fs::path previous_;
};

// Takes the start and size in sectors of 512 bytes. The caller owns the record until it is put in
// a list.
partition_record* pc_partition(u64 first_sector, u64 sectors, u32 type, int status, u32 order) {
  partition_record* p = create_partition_record(&scheme_i386);
  p->part_offset = first_sector * 512;
  p->part_size = sectors * 512;
  p->type_i386 = type;
  p->status = status;
  p->order = order;
  return p;
}

TEST_F(EvidenceFiles, SaveHeaderAppendsATextBlockAndTheFirst128KiB) {
  Bytes bytes(4 << 20);
  // A changing pattern lets the copied sectors be told from the zeros that pad the text block.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<u8>(i * 7);
  kvtest::DiskGuard disk(kvtest::make_memory_disk(bytes, 512, 0, "hdr"));
  partition_record* p = pc_partition(2048, 4096, 0x83, STATUS_PRIMARY, 1);
  EXPECT_EQ(save_header(disk, p, 0), 0);
  // The second call shows that records are appended: the file must hold two of 131584 bytes.
  EXPECT_EQ(save_header(disk, p, 0), 0);
  const std::string file = read_file("header.log");
  ASSERT_EQ(file.size(), 2u * (512 + 131072));
  // With 63 sectors per track, 2048 = 32 * 63 + 32 is head 32, sector 33, as CHS sectors count
  // from 1. The last sector, 6143 = 97 * 63 + 32, is head 97, sector 33.
  const std::string text = "Memory disk hdr\n 1 P Sys=83     0  32 33     0  97 33       4096\n";
  EXPECT_EQ(file.substr(0, text.size()), text);
  EXPECT_EQ(file.substr(text.size(), 512 - text.size()), std::string(512 - text.size(), '\0'));
  EXPECT_EQ(Bytes(file.begin() + 512, file.begin() + 512 + 131072),
            Bytes(bytes.begin() + 2048 * 512, bytes.begin() + 2048 * 512 + 131072));
  engine_free(p);
}

TEST_F(EvidenceFiles, UnreadablePartitionLeavesOnlyTheTextBlock) {
  kvtest::DiskGuard disk(kvtest::make_memory_disk(Bytes(4 << 20)));
  // Makes the partition's first sector unreadable, so the read fails after the text block is
  // already in the file.
  kvtest::memory_disk_state(disk).unreadable.push_back({2048 * 512, 2049 * 512});
  partition_record* p = pc_partition(2048, 4096, 0x83, STATUS_PRIMARY, 1);
  EXPECT_EQ(save_header(disk, p, 0), -1);
  EXPECT_EQ(read_file("header.log").size(), 512u);
  engine_free(p);
}

// Without a folder given, the header file goes beside the program, whatever the current folder.
TEST_F(EvidenceFiles, HeaderFileGoesBesideTheProgramByDefault) {
  kvtest::DiskGuard disk(kvtest::make_memory_disk(Bytes(4 << 20)));
  partition_record* p = pc_partition(2048, 4096, 0x83, STATUS_PRIMARY, 1);
  set_header_log_folder(nullptr);
  const fs::path beside = kvtest::program_folder() / "header.log";
  // This file lies outside the test's own folder, so it is removed beforehand to get the size of a
  // single record, and again at the end.
  fs::remove(beside);
  EXPECT_EQ(save_header(disk, p, 0), 0);
  EXPECT_FALSE(fs::exists("header.log"));
  EXPECT_EQ(fs::file_size(beside), 512u + 131072);
  fs::remove(beside);
  engine_free(p);
}

TEST_F(EvidenceFiles, BackupLogRoundTrips) {
  kvtest::DiskGuard disk(kvtest::make_memory_disk(Bytes(512), 512, 1ull << 30, "bk"));
  disk->scheme = &scheme_i386;
  partition_list* list = nullptr;
  int listed;
  list = partition_list_insert(list, pc_partition(2048, 4096, 0x07, STATUS_PRIMARY, 1), 0, &listed);
  list = partition_list_insert(list, pc_partition(8192, 4096, 0x05, STATUS_EXT, 2), 0, &listed);
  // ORDER_NONE does not fit the two-digit column, so the line for this partition is expected to
  // start with 0.
  list = partition_list_insert(list, pc_partition(8193, 100, 0x83, STATUS_LOGICAL, ORDER_NONE), 0, &listed);
  EXPECT_EQ(partition_save(list, disk, 0), 0);
  const std::string saved = read_text("backup.log");
  EXPECT_NE(saved.find("Memory disk bk\n 1 : start=     2048, size=     4096, Id=07, P\n"), std::string::npos);
  EXPECT_NE(saved.find(" 0 : start=     8193, size=      100, Id=83, L\n"), std::string::npos);
  // Saving the same list again gives the file a second "#" line, and so two backups on loading.
  EXPECT_EQ(partition_save(list, disk, 0), 0);
  partition_list_free(list);

  partition_backup* head = partition_load(disk, 0);
  std::vector<partition_backup*> backups;
  // The walk starts behind the head and stops on reaching it again, as the head is no backup.
  for (ring_link* link = head->link.next; link != &head->link; link = link->next) backups.push_back(backup_of(link));
  ASSERT_EQ(backups.size(), 2u);
  EXPECT_STREQ(backups[1]->description, "Memory disk bk");
  EXPECT_GT(backups[0]->time, 0);
  auto parts = kvtest::partitions_of(backups[1]->list);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0]->part_offset, 2048u * 512);
  EXPECT_EQ(parts[0]->type_i386, 0x07u);
  EXPECT_EQ(parts[0]->status, STATUS_PRIMARY);
  EXPECT_EQ(parts[1]->status, STATUS_REMOVED);  // "E" comes back removed
  EXPECT_EQ(parts[2]->status, STATUS_LOGICAL);
  partition_backup_free(head);
}

TEST_F(EvidenceFiles, OnlyTheFirst5119BytesOfTheBackupLogAreRead) {
  kvtest::DiskGuard disk(kvtest::make_memory_disk(Bytes(512), 512, 1ull << 30));
  disk->scheme = &scheme_i386;
  {
    // Binary mode keeps each new-line at one byte on Windows too, which the count of 47 per line
    // depends on.
    std::ofstream out("backup.log", std::ios::binary);
    out << "#1 first\n";
    // 120 partition lines of 47 characters each, then a second disk past the limit.
    for (int i = 0; i < 120; ++i) out << " 1 : start=" << std::setw(9) << 2048 * (i + 1) << ", size=     2000, Id=83, P\n";
    out << "#2 second\n";
  }
  partition_backup* head = partition_load(disk, 0);
  ASSERT_EQ(ring_is_empty(&head->link), 0);
  partition_backup* only = backup_of(head->link.next);
  EXPECT_EQ(only->link.next, &head->link);
  // "#1 first" and its new-line take 9 bytes, which leaves 5110 for partition lines. That is 108
  // whole lines and 34 bytes of the next, cut within its size field, so that line does not read
  // and is not added. The "#2" line starts at byte 5649, well past the limit.
  EXPECT_EQ(kvtest::partitions_of(only->list).size(), (5119u - 9) / 47);
  partition_backup_free(head);
}

TEST_F(EvidenceFiles, MissingBackupLogGivesAnEmptyRing) {
  kvtest::DiskGuard disk(kvtest::make_memory_disk(Bytes(512)));
  // The result is a head node even without a file, and it is freed in the same way as a full ring.
  partition_backup* head = partition_load(disk, 0);
  EXPECT_EQ(ring_is_empty(&head->link), 1);
  partition_backup_free(head);
}

}  // namespace
