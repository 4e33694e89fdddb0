// Under Windows, a FAT16 image on a drive letter: the undelete job sends its list and then its
// end, the kept list is walked after the send, and the export copies files and refuses folders.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/device/win32_device.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/jobs/job_interface.h"
#include "engine/disk/jobs/undelete_list_job.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/fs/undelete/undelete_test_support.h"
#include "testing/support/drive_slot.h"
#include "testing/support/message_window.h"
#include "testing/support/test_paths.h"

extern "C" {
int qmx_StartSearchUnDeletedFiles(disk_record* disk, partition_record* partition, HWND window);
int qmx_RecoveryFATUnDeletedFiles(disk_record* disk, partition_record* partition, file_entry* entry, void*,
                                  dir_session* session);
}

namespace {

using namespace undeletetest;

// Runs one search on the mapped image, then feeds entries of the delivered list to the copy
// export. The disk, the partition record and the message block must all stay alive until the last
// copy.
TEST(UndeleteOnDrive, ListsThenCopiesThroughTheExports) {
  const std::string base = kvtest::fixture_path("undelete\\fat16");
  const std::uint64_t image_before = file_digest(base + ".img");
  kvtest::DriveSlot drive('M', base + ".img");
  ASSERT_TRUE(drive.mapped());
  disk_record* disk = file_test_availability_win32(drive.device_name().c_str(), 0, 0);
  ASSERT_NE(disk, nullptr);
  partition_record* partition = create_partition_record(&scheme_i386);
  partition->part_size = disk->disk_size;
  // 0x06 is the MBR type number of FAT16; together with part_size it presents the whole image as
  // one FAT16 partition.
  partition->type_i386 = 0x06;
  kvtest::MessageWindow window;
  ASSERT_EQ(qmx_StartSearchUnDeletedFiles(disk, partition, window.hwnd()), 1);
  // The wait pumps messages, so the window can receive what the job sends while it runs.
  ASSERT_TRUE(window.pump([&] { return !job_running(JOB_UNDELETE); }));
  ASSERT_EQ(window.received().size(), 2u);
  EXPECT_EQ(window.received()[0].msg, WM_UNDELETE_FILE_LIST);
  EXPECT_EQ(window.received()[1].msg, WM_UNDELETE_DONE);
  EXPECT_EQ(window.received()[1].lparam, 0);
  // The session, the list head and the entries used below are all reached through this block, so
  // it is freed only after the copy loop.
  auto* block = reinterpret_cast<job_message_block*>(window.received()[0].lparam);
  ASSERT_NE(block, nullptr);
  dir_session* session = block->session;
  const std::string out = kvtest::scratch_dir() + "\\copies";
  std::filesystem::remove_all(out);
  session->output_folder = engine_strdup(out.c_str());
  const std::vector<planted_file> truth = read_truth(base + ".truth");
  const auto source_of = [&](const std::string& name) {
    for (const planted_file& f : truth)
      if (f.path == "/" + name) return file_bytes(base + ".src\\" + f.source);
    // A name absent from the truth file gives one byte, not none: a missing copy reads as empty,
    // and the two would otherwise compare equal.
    return std::vector<unsigned char>{1};
  };
  // Deleting a FAT file overwrites the first byte of its short name, hence the underscore in
  // _ONE.TXT; long-name entries keep their text.
  const struct {
    const char* name;
    bool folder;
  } cases[] = {{"Long File Name With Spaces.txt", false}, {"_ONE.TXT", false}, {"big.bin", false},
               {"Deleted Long Name.dat", false}, {"EMPTY.DAT", false}, {"DIR", true}};
  auto* list = static_cast<file_entry_list*>(block->entry);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The list is circular and its head is the end mark, so coming back to list means the name was
    // not found.
    file_entry* entry = list->next;
    while (entry != list && std::strcmp(entry->name, c.name) != 0) entry = entry->next;
    ASSERT_NE(entry, list);
    // The copy lands under output_folder at this path: "/big.bin" is read back from
    // copies\big.bin.
    std::snprintf(session->current_path, sizeof session->current_path, "/%s", c.name);
    // The export returns 1 for the folder as well, so only the absent output shows that it was
    // refused.
    EXPECT_EQ(qmx_RecoveryFATUnDeletedFiles(disk, partition, entry, nullptr, session), 1);
    if (!c.folder)
      EXPECT_EQ(file_bytes(out + "\\" + c.name), source_of(c.name));
    else
      EXPECT_FALSE(std::filesystem::exists(out + "\\" + c.name));
  }
  free_undelete_list_block(block);
  engine_free(partition);
  disk->release(disk);
  EXPECT_EQ(file_digest(base + ".img"), image_before);
}

}  // namespace
