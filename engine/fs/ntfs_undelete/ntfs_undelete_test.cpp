// The NTFS undelete over mkntfs images whose files ntfs-3g wrote and deleted: every deleted
// file and stream listed with its path, recovered byte for byte into its folders with the
// verdict "intact"; a file whose clusters a later deleted file took answers "not intact"; the
// image never changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "engine/fs/fs_test_util.h"
#include "engine/fs/ntfs_undelete/ntfs_undelete_scan.h"
#include "engine/fs/ntfs_undelete/ntfs_volume_session.h"
#include "engine/fs/undelete/file_entry_list.h"
#include "engine/fs/undelete/undelete_test_util.h"
#include "testing/support/test_paths.h"

namespace {

using namespace undeletetest;

struct image_case {
  const char* name;
  unsigned sector_size;
  unsigned cluster_bytes;
};

class NtfsUndelete : public ::testing::TestWithParam<image_case> {};

TEST_P(NtfsUndelete, ScanListsAndRecoversEveryDeletedFile) {
  const image_case c = GetParam();
  const std::string base = kvtest::fixture_path(std::string("ntfs_undelete/") + c.name);
  const std::uint64_t before = file_digest(base + ".img");
  disk_record* disk = fstest::open_image_disk(base + ".img", c.sector_size);
  partition_record partition = fstest::fresh_partition(0, disk->disk_size);
  std::atomic<int> stop{0};
  dir_session session{};
  ASSERT_EQ(open_ntfs_dir_session(&session, disk, &partition, 0, &stop), 0);
  ntfs_session_private* volume = ntfs_private_of(&session);
  file_entry_list list;
  init_file_entry_list(&list);
  ASSERT_GT(ntfs_undelete_scan_to_list(volume, &list), 0);
  std::map<std::string, file_entry> listed;
  for (file_entry* e = list.next; e != &list; e = e->next) listed[e->name] = *e;
  const std::string out = kvtest::scratch_dir() + "/ntfs_undelete_" + c.name;
  std::filesystem::remove_all(out);
  std::set<u32> recovered;
  std::map<u32, int> verdicts;
  for (const planted_file& f : read_truth(base + ".truth")) {
    SCOPED_TRACE(f.path);
    const auto found = listed.find(f.path);
    if (f.state == "live") {
      EXPECT_EQ(found, listed.end());
      continue;
    }
    ASSERT_NE(found, listed.end());
    const u32 inode = found->second.inode;
    if (recovered.insert(inode).second) verdicts[inode] = undelete_ntfs_file(volume, inode, out.c_str());
    const std::vector<unsigned char> source = file_bytes(base + ".src" + f.source);
    if (f.state == "churned") {
      // Damaged bytes are never reported intact; on 4 KiB clusters the writer took them.
      const bool damaged = file_bytes(out + f.source) != source;
      if (damaged) EXPECT_EQ(verdicts[inode], RECOVERED_NOT_INTACT);
      if (c.cluster_bytes == 4096) EXPECT_TRUE(damaged);
      continue;
    }
    EXPECT_EQ(found->second.size, source.size());
    EXPECT_EQ(verdicts[inode], RECOVERED_INTACT);
    EXPECT_EQ(file_bytes(out + f.source), source);
  }
  // A record in use is never written.
  EXPECT_EQ(undelete_ntfs_file(volume, 5, out.c_str()), RECOVERY_FAILED);
  free_file_entry_list(&list);
  session.close_session(&session);
  disk->release(disk);
  EXPECT_EQ(file_digest(base + ".img"), before);
}

INSTANTIATE_TEST_SUITE_P(Images, NtfsUndelete,
                         ::testing::Values(image_case{"ntfs_c512", 512, 512}, image_case{"ntfs_c4k", 512, 4096},
                                           image_case{"ntfs_s4k", 4096, 4096}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
