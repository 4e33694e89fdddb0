// The NTFS undelete over mkntfs images whose files ntfs-3g wrote and deleted: every deleted
// file and stream listed with its path, recovered byte for byte into its folders with the
// verdict "intact"; a file whose clusters a later deleted file took answers "not intact"; a file whose parent walk stops before
// the root comes back under (orphans); the image never changes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "engine/disk/helpers/engine_alloc.h"
#include "engine/disk/helpers/engine_log.h"
#include "engine/fs/fs_test_util.h"
#include "engine/fs/ntfs_undelete/ntfs_undelete_scan.h"
#include "engine/fs/ntfs_undelete/ntfs_volume_session.h"
#include "engine/fs/undelete/file_entry_list.h"
#include "engine/fs/undelete/undelete_test_util.h"
#include "testing/support/log_capture.h"
#include "testing/support/memory_disk.h"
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
    EXPECT_EQ((found->second.entry_flags & ENTRY_PARTIAL_PATH) != 0, f.path.rfind("(orphans)/", 0) == 0);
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

TEST(NtfsUndeleteScan, AStopEndsTheScanBeforeTheNextEntry) {
  const std::string base = kvtest::fixture_path("ntfs_undelete/ntfs_c4k");
  disk_record* disk = fstest::open_image_disk(base + ".img", 512);
  partition_record partition = fstest::fresh_partition(0, disk->disk_size);
  std::atomic<int> stop{0};
  dir_session session{};
  ASSERT_EQ(open_ntfs_dir_session(&session, disk, &partition, 0, &stop), 0);
  for (int stop_after : {0, 1, 3}) {
    SCOPED_TRACE(stop_after);
    stop = stop_after == 0 ? 1 : 0;
    int sent = 0;
    ntfs_undelete_scan(ntfs_private_of(&session), &stop, [&](file_entry* entry) {
      if (++sent == stop_after) stop = 1;
      engine_free(entry->name);
      engine_free(entry);
    });
    EXPECT_EQ(sent, stop_after);
  }
  session.close_session(&session);
  disk->release(disk);
}

// A folder record of 1 KiB with one FILE_NAME (Win32 names) whose parent is given.
std::vector<u8> folder_record(u64 parent, const std::string& name) {
  std::vector<u8> r(1024, 0);
  std::memcpy(r.data(), "FILE", 4);
  r[20] = 56;                      // first attribute
  r[22] = 0x02;                    // a folder, not in use
  r[24] = 0x00, r[25] = 0x02;      // bytes in use: 512
  r[28] = 0x00, r[29] = 0x04;      // record size
  u8* a = r.data() + 56;
  const u32 value_length = 66 + 2 * static_cast<u32>(name.size());
  const u32 length = (24 + value_length + 7) / 8 * 8;
  a[0] = 0x30;
  a[4] = static_cast<u8>(length);
  a[16] = static_cast<u8>(value_length);
  a[20] = 24;
  u8* v = a + 24;
  for (int i = 0; i < 6; ++i) v[i] = static_cast<u8>(parent >> (8 * i));
  v[64] = static_cast<u8>(name.size());
  v[65] = 1;
  for (std::size_t i = 0; i < name.size(); ++i) v[66 + 2 * i] = static_cast<u8>(name[i]);
  std::memset(a + length, 0xFF, 4);
  return r;
}

TEST(NtfsUndeleteRecord, ParentWalksEndAtCyclesAndMissingRecords) {
  struct walk_case {
    const char* what;
    std::vector<std::pair<u64, u64>> folders;  // record, parent
    std::string path;
  } cases[] = {
      {"root reached", {{20, 21}, {21, 5}}, "/r21/r20"},
      {"two folders naming each other", {{20, 21}, {21, 20}}, "(orphans)/r21/r20"},
      {"a folder its own parent", {{20, 20}}, "(orphans)/r20"},
      {"parent past the MFT", {{20, 900}}, "(orphans)/r20"},
  };
  for (const walk_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<u64, std::vector<u8>> mft;
    for (const auto& [record, parent] : c.folders) mft[record] = folder_record(parent, "r" + std::to_string(record));
    const record_source source = [&](u64 n, std::vector<u8>* copy) {
      if (!mft.count(n)) return false;
      *copy = mft[n];
      return true;
    };
    std::vector<u8> file = folder_record(c.folders.front().first, "file.txt");
    file[22] = 0;  // a file
    undelete_record record;
    ASSERT_TRUE(parse_undelete_record(file.data(), 1024, 40, 4096, &record));
    fill_parent_paths(&record, source);
    EXPECT_EQ(parent_path_text(record), c.path);
  }
}

TEST(NtfsUndeleteLog, LogsEveryDeletedFileOrTheDamage) {
  const std::string base = kvtest::fixture_path("ntfs_undelete/ntfs_c4k");
  const std::uint64_t before = file_digest(base + ".img");
  disk_record* disk = fstest::open_image_disk(base + ".img", 512);
  partition_record partition = fstest::fresh_partition(0, disk->disk_size);
  {
    kvtest::LogCapture log(LOG_DEFAULT_MASK);
    EXPECT_EQ(ntfs_undelete_log_partition(disk, &partition, 0), 0);
    const std::string text = log.text();
    EXPECT_NE(text.find("Directory /\n"), std::string::npos);
    EXPECT_NE(text.find(" -r--r--r--     0     0 "), std::string::npos);
    for (const planted_file& f : read_truth(base + ".truth"))
      EXPECT_EQ(text.find(" " + f.path + "\n") != std::string::npos, f.state != "live") << f.path;
  }
  disk->release(disk);
  EXPECT_EQ(file_digest(base + ".img"), before);

  kvtest::DiskGuard blank(kvtest::make_memory_disk(std::vector<std::uint8_t>(1 << 20)));
  partition_record nothing = fstest::fresh_partition(0, blank->disk_size);
  kvtest::LogCapture log(LOG_DEFAULT_MASK);
  EXPECT_EQ(ntfs_undelete_log_partition(blank, &nothing, 0), -1);
  EXPECT_NE(log.text().find("Can't open filesystem. Filesystem seems damaged.\n"), std::string::npos);
}

TEST(NtfsUndeleteLog, AListingIsPlausibleWhenAFileChangedIn2000To2012) {
  kvtest::DiskGuard disk(kvtest::make_memory_disk(std::vector<std::uint8_t>(4096)));
  partition_record partition = fstest::fresh_partition(0, disk->disk_size);
  dir_session session{};
  std::strcpy(session.current_path, "/");
  struct year_case {
    s64 time;  // the middle of a year, whatever the time zone
    int plausible;
  } cases[] = {{929404800, 0}, {946684800 + 180 * 86400, 1}, {1339718400, 1}, {1371254400, 0}, {0, 0}};
  for (const year_case& c : cases) {
    SCOPED_TRACE(c.time);
    file_entry_list list;
    init_file_entry_list(&list);
    add_file_entry(&list, "f")->modification_time = c.time;
    kvtest::LogCapture log(LOG_DEFAULT_MASK);
    EXPECT_EQ(engine_log_undelete_list(&partition, &session, disk, &list), c.plausible);
    EXPECT_NE(log.text().find("Directory /\n"), std::string::npos);
    free_file_entry_list(&list);
  }
}

}  // namespace
