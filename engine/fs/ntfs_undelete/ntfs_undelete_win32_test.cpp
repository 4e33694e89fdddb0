// Under Windows, an NTFS image on a drive letter: the undelete job sends one
// WM_UNDELETE_NTFS_FILE per stream of each deleted file and then its end, and the export
// recovers files into their folders with the verdict "intact".
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/device/win32_device.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/jobs/job_interface.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/fs/undelete/undelete_test_support.h"
#include "testing/support/drive_slot.h"
#include "testing/support/message_window.h"
#include "testing/support/test_paths.h"

extern "C" {
int qmx_StartSearchUnDeletedFiles(disk_record* disk, partition_record* partition, HWND window);
int qmx_RecoveryNTFUnDeletedFiles(void* volume, file_entry* entry, const char* folder);
}

namespace {

using namespace undeletetest;

// The scan's messages are the one source of the volume handle and the entries that the recovery
// export needs, so the job must have ended before the first recovery.
TEST(NtfsUndeleteOnDrive, ListsEachStreamThenRecoversThroughTheExport) {
  const std::string base = kvtest::fixture_path("ntfs_undelete\\ntfs_c4k");
  const std::uint64_t image_before = file_digest(base + ".img");
  kvtest::DriveSlot drive('N', base + ".img");
  ASSERT_TRUE(drive.mapped());
  disk_record* disk = file_test_availability_win32(drive.device_name().c_str(), 0, 0);
  ASSERT_NE(disk, nullptr);
  partition_record* partition = create_partition_record(&scheme_i386);
  partition->part_size = disk->disk_size;
  partition->type_i386 = 0x07;
  kvtest::MessageWindow window;
  ASSERT_EQ(qmx_StartSearchUnDeletedFiles(disk, partition, window.hwnd()), 1);
  ASSERT_TRUE(window.pump([&] { return !job_running(JOB_UNDELETE); }));
  const auto& received = window.received();
  // At least one file message plus the end message. The loop below stops one short of the last
  // index, so of five messages it reads 0 to 3 as files.
  ASSERT_GE(received.size(), 2u);
  EXPECT_EQ(received.back().msg, WM_UNDELETE_DONE);
  EXPECT_EQ(received.back().lparam, 0);
  std::map<std::string, job_message_block*> blocks;
  for (std::size_t i = 0; i + 1 < received.size(); ++i) {
    EXPECT_EQ(received[i].msg, WM_UNDELETE_NTFS_FILE);
    auto* block = reinterpret_cast<job_message_block*>(received[i].lparam);
    EXPECT_EQ(block->fs_tag, 32);
    blocks[static_cast<file_entry*>(block->entry)->name] = block;
  }
  ASSERT_FALSE(blocks.empty());
  const std::string out = kvtest::scratch_dir() + "\\ntfs_copies";
  std::filesystem::remove_all(out);
  // A record with several streams has several lines in the truth file, yet one recovery writes all
  // its streams. The set limits the export to one call per record, while the bytes are compared
  // for each stream.
  std::set<u32> recovered;
  for (const planted_file& f : read_truth(base + ".truth")) {
    // Names reach the modules in the ANSI code page, the truth file holds UTF-8.
    if (f.state != "deleted" || std::any_of(f.path.begin(), f.path.end(), [](char c) { return c < 0; })) continue;
    SCOPED_TRACE(f.path);
    const auto found = blocks.find(f.path);
    ASSERT_NE(found, blocks.end());
    auto* entry = static_cast<file_entry*>(found->second->entry);
    if (recovered.insert(entry->inode).second) {
      EXPECT_EQ(qmx_RecoveryNTFUnDeletedFiles(found->second->volume, entry, out.c_str()), 0);
    }
    // The truth file separates folders with '/', the copies and sources are opened here with '\'.
    std::string local = f.source;
    std::replace(local.begin(), local.end(), '/', '\\');
    EXPECT_EQ(file_bytes(out + local), file_bytes(base + ".src" + local));
  }
  // Fetched before the loop frees the blocks that point to it. The session outlives the scan
  // because recoveries read through it.
  dir_session* session = blocks.begin()->second->session;
  // The receiver owns each block, its entry and the entry's name, and frees them from the inside
  // out.
  for (auto& [name, block] : blocks) {
    auto* entry = static_cast<file_entry*>(block->entry);
    engine_free(entry->name);
    engine_free(entry);
    engine_free(block);
  }
  // The close comes before the session's memory goes, and the disk is released last because the
  // mounted volume lies on it.
  session->close_session(session);
  engine_free(session);
  engine_free(partition);
  disk->release(disk);
  // An unchanged digest shows that neither scan nor recovery wrote to the image.
  EXPECT_EQ(file_digest(base + ".img"), image_before);
}

}  // namespace
