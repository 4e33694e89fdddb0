// Entry order, the stable sort, mode texts, and the undelete listing job that hands a list over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/disk/base/job_flags.h"
#include "engine/disk/jobs/undelete_list_job.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/fs/fs_test_support.h"
#include "engine/fs/undelete/directory_log.h"
#include "engine/fs/undelete/file_entry_list.h"
#include "engine/fs/undelete/undelete_test_support.h"
#include "testing/support/test_paths.h"

namespace {

// Copies the texts, so the result stays valid after the list is freed.
std::vector<std::string> names(const file_entry_list* list) {
  std::vector<std::string> out;
  for (const file_entry* e = list->next; e != list; e = e->next) out.push_back(e->name);
  return out;
}

TEST(FileEntryList, SortsFoldersFirstDotsFirstAndKeepsEqualNamesInOrder) {
  file_entry_list list;
  init_file_entry_list(&list);
  const struct {
    const char* name;
    u32 mode;
    u32 inode;
  } entries[] = {{"b", 0x8000, 1}, {"B", 0x8000, 2}, {"sub", 0x4000, 3}, {"..", 0x4000, 4}, {"a", 0x8000, 5},
                 {".", 0x4000, 6}, {"b", 0x8000, 7}, {"Zed", 0x4000, 8}, {"\xE9t\xE9", 0x8000, 9}};
  for (const auto& e : entries) {
    file_entry* added = add_file_entry(&list, e.name);
    added->mode = e.mode;
    added->inode = e.inode;
  }
  file_entry_list_sort(&list);
  // Bytes decide the order within each group: "Zed" precedes "sub" and "B" precedes "a" because
  // capitals have lower codes, and 0xE9 comes last because bytes compare as unsigned.
  EXPECT_EQ(names(&list), (std::vector<std::string>{".", "..", "Zed", "sub", "B", "a", "b", "b", "\xE9t\xE9"}));
  std::vector<u32> b_inodes;
  for (const file_entry* e = list.next; e != &list; e = e->next)
    if (std::string(e->name) == "b") b_inodes.push_back(e->inode);
  // The two equal names keep the order in which they were added.
  EXPECT_EQ(b_inodes, (std::vector<u32>{1, 7}));
  // The previous links are whole again.
  unsigned backwards = 0;
  for (const file_entry* e = list.previous; e != &list; e = e->previous) ++backwards;
  EXPECT_EQ(backwards, 9u);
  EXPECT_EQ(free_file_entry_list(&list), 9u);
  // The freed list is empty, and sorting it must leave the head linked to itself.
  file_entry_list_sort(&list);
  EXPECT_EQ(list.next, &list);
}

TEST(FileEntryList, ALongListSortsLikeAStableSort) {
  file_entry_list list;
  init_file_entry_list(&list);
  std::vector<std::pair<std::string, u32>> expected;
  for (u32 i = 0; i < 5000; ++i) {
    // 7919 shares no factor with 1000, so the names come scrambled (0, 919, 838, ...) and each
    // turns up five times, at i, i + 1000 and so on. These ties are what tests stability.
    const std::string name = std::to_string((i * 7919u) % 1000);
    // The inode records the insertion order, which tells equal names apart in the comparison.
    add_file_entry(&list, name.c_str())->inode = i;
    expected.emplace_back(name, i);
  }
  std::stable_sort(expected.begin(), expected.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  file_entry_list_sort(&list);
  std::vector<std::pair<std::string, u32>> sorted;
  for (const file_entry* e = list.next; e != &list; e = e->next) sorted.emplace_back(e->name, e->inode);
  EXPECT_EQ(sorted, expected);
  free_file_entry_list(&list);
}

TEST(FileEntryList, ModeStrings) {
  const struct {
    u32 mode;
    // The leading 0 makes the permission parts octal. Set-user-id with execute shows as s,
    // set-group-id without execute as a capital S, and the sticky bit with execute as t. 0x10 is
    // octal 020: group write alone, with no file type, hence the question mark.
    const char* text;
  } cases[] = {{0x41ED, "drwxr-xr-x"}, {0x816D, "-r-xr-xr-x"}, {0x8000 | 04755, "-rwsr-xr-x"},
               {0x8000 | 02644, "-rw-r-Sr--"}, {0x4000 | 01777, "drwxrwxrwt"}, {0x10, "?----w----"}};
  for (const auto& c : cases) {
    // Ten characters and the terminator.
    char text[11];
    format_mode_string(c.mode, text);
    EXPECT_STREQ(text, c.text) << std::hex << c.mode;
  }
}

struct received_list {
  unsigned messages = 0;
  job_message_block* block = nullptr;
};
// Global because the receiver is a plain function with no argument to carry the test's own state.
received_list received;

// Counts every message but keeps only the block of a file list. The test then owns that block and
// must free it.
std::intptr_t keep_block(job_window, unsigned message, std::uintptr_t, std::intptr_t lparam) {
  ++received.messages;
  if (message == WM_UNDELETE_FILE_LIST) received.block = reinterpret_cast<job_message_block*>(lparam);
  return 0;
}

TEST(UndeleteListJob, SendsTheRootListWhichTheReceiverKeeps) {
  disk_record* disk = fstest::open_image_disk(kvtest::fixture_path("undelete/fat32.img"), 512);
  ASSERT_NE(disk, nullptr);
  partition_record partition = fstest::fresh_partition(0, disk->disk_size);
  partition.upart_type = UP_FAT32;
  set_job_message_receiver(keep_block);
  received = {};
  undelete_stop_requested = 1;  // a stop left from an earlier listing is forgotten
  int window = 0;
  EXPECT_EQ(undelete_list_job(disk, &partition, &window), 0);
  ASSERT_EQ(received.messages, 1u);
  ASSERT_NE(received.block, nullptr);
  EXPECT_EQ(received.block->fs_tag, 11);
  EXPECT_NE(received.block->session->list_flags & LIST_FULL_PATHS, 0u);
  // The list outlives the send: walk it now.
  const auto listed = names(static_cast<file_entry_list*>(received.block->entry));
  EXPECT_NE(std::find(listed.begin(), listed.end(), "Long File Name With Spaces.txt"), listed.end());
  // A deleted file, listed with an underscore for its lost first letter.
  EXPECT_NE(std::find(listed.begin(), listed.end(), "_ONE.TXT"), listed.end());
  free_undelete_list_block(received.block);
  // A partition no reader opens sends nothing and says why.
  partition.upart_type = UP_EXFAT;
  // Clears the pointer to the block just freed and restarts the count, which then covers both
  // failing calls.
  received = {};
  // The FAT32 image declared as exFAT gives -1 and an unknown type gives -2, so a caller can tell
  // the two failures apart.
  EXPECT_EQ(undelete_list_job(disk, &partition, &window), -1);
  partition.upart_type = UP_UNK;
  EXPECT_EQ(undelete_list_job(disk, &partition, &window), -2);
  EXPECT_EQ(received.messages, 0u);
  // Removes the receiver so that later tests do not reach it.
  set_job_message_receiver(nullptr);
  disk->release(disk);
}

}  // namespace
