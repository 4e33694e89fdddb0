// The NTFS undelete over mkntfs images whose files ntfs-3g wrote and deleted: every deleted
// file and stream listed with its path, recovered byte for byte into its folders with the
// verdict "intact"; a file whose clusters a later deleted file took answers "not intact"; a file whose parent walk stops before
// the root comes back under (orphans); the image never changes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/base/engine_log.h"
#include "engine/fs/fs_test_support.h"
#include "engine/fs/ntfs_undelete/ntfs_undelete_scan.h"
#include "engine/fs/ntfs_undelete/ntfs_volume_session.h"
#include "engine/fs/undelete/file_entry_list.h"
#include "engine/fs/undelete/undelete_test_support.h"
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

// The ntfs_c4k image in memory, for tests that edit its records: the deleted records by listed
// name, and where each record lies (the first MFT records lie together; records are 1 KiB).
struct image_in_memory {
  std::vector<u8> bytes = file_bytes(kvtest::fixture_path("ntfs_undelete/ntfs_c4k") + ".img");
  std::map<std::string, undelete_record> deleted;

  image_in_memory() {
    with_volume(bytes, [&](ntfs_session_private* volume) {
      file_entry_list list;
      init_file_entry_list(&list);
      ntfs_undelete_scan_to_list(volume, &list);
      for (file_entry* e = list.next; e != &list; e = e->next)
        read_undelete_record(volume, e->inode, &deleted[e->name]);
      free_file_entry_list(&list);
    });
  }
  std::size_t record_offset(u64 n) const {
    const u64 cluster_bytes = static_cast<u64>(bytes[11] | bytes[12] << 8) * bytes[13];
    return static_cast<std::size_t>(u64_at(0x30) * cluster_bytes + n * 1024);
  }
  u64 u64_at(std::size_t at) const {
    u64 value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | bytes[at + i];
    return value;
  }
  // Opens the volume that edited holds for the test's body.
  static void with_volume(std::vector<u8> edited, const std::function<void(ntfs_session_private*)>& body) {
    kvtest::DiskGuard disk(kvtest::make_memory_disk(std::move(edited)));
    partition_record partition = fstest::fresh_partition(0, disk->disk_size);
    std::atomic<int> stop{0};
    dir_session session{};
    ASSERT_EQ(open_ntfs_dir_session(&session, disk, &partition, 0, &stop), 0);
    body(ntfs_private_of(&session));
    session.close_session(&session);
  }
};

void put_u64(std::vector<u8>& bytes, std::size_t at, u64 value) {
  for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<u8>(value >> (8 * i));
}

// A deleted file's record edited to state sizes that its runs do not hold, or a hole far larger
// than the volume: the copy holds its own runs and no more zeros than the volume could, and is
// never called intact.
TEST(NtfsUndeleteFile, HostileSizesWriteNoMoreThanTheVolumeHolds) {
  const image_in_memory image;
  const std::string victim = "/unicodé gone.dat";  // 20,000 bytes in one run of 5 clusters
  ASSERT_TRUE(image.deleted.count("." + victim));
  const std::size_t record = image.record_offset(image.deleted.at("." + victim).record_number);
  ASSERT_EQ(std::memcmp(&image.bytes[record], "FILE", 4), 0);
  const auto u16_at = [&](std::size_t at) { return static_cast<std::size_t>(image.bytes[at] | image.bytes[at + 1] << 8); };
  std::size_t data = record + u16_at(record + 20);
  while (data + 0x40 < record + 1024 && !(image.bytes[data] == 0x80 && image.bytes[data + 8] == 1))
    data += u16_at(data + 4);
  const std::size_t runs = data + u16_at(data + 0x20), end = data + u16_at(data + 4);
  ASSERT_LT(end, record + 510) << "the edits must not cross the record's first sector end";
  ASSERT_GE(end, runs + 6);

  const u64 volume_bytes = image.bytes.size(), own_bytes = 5 * 4096, hole_clusters = 4 * volume_bytes / 4096;
  struct size_case {
    const char* what;
    bool hole;  // the one run becomes a hole of hole_clusters
    u64 allocated, data_size, most_bytes;
  } cases[] = {
      {"allocated size past the runs, not whole clusters", false, 100 * 4096 + 1, 20000, own_bytes},
      {"a hole four times the volume", true, hole_clusters * 4096, hole_clusters * 4096, volume_bytes},
  };
  for (const size_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<u8> edited = image.bytes;
    put_u64(edited, data + 0x28, c.allocated);
    put_u64(edited, data + 0x30, c.data_size);
    put_u64(edited, data + 0x38, c.data_size);
    if (c.hole) {
      edited[runs] = 0x04;  // four length bytes, no cluster: sparse
      for (int i = 0; i < 4; ++i) edited[runs + 1 + i] = static_cast<u8>(hole_clusters >> (8 * i));
      edited[runs + 5] = 0;
    }
    const std::string out = kvtest::scratch_dir() + "/ntfs_undelete_hostile_sizes";
    std::filesystem::remove_all(out);
    image_in_memory::with_volume(edited, [&](ntfs_session_private* volume) {
      EXPECT_EQ(undelete_ntfs_file(volume, image.deleted.at("." + victim).record_number, out.c_str()),
                RECOVERED_NOT_INTACT);
    });
    EXPECT_LE(std::filesystem::file_size(out + victim), c.most_bytes);
    std::filesystem::remove_all(out);
  }
}

// A later file's runs that sit in an extension record (no standard information of its own)
// take the clusters of an earlier deleted file: the extension's claim carries its base
// record's time, so the earlier file is not intact.
TEST(NtfsUndeleteFile, ClustersNamedInALaterFilesExtensionRecordAreTaken) {
  const image_in_memory image;
  const undelete_record& earlier = image.deleted.at("./unicodé gone.dat");
  const undelete_record& later = image.deleted.at("./churn writer.bin");
  ASSERT_LT(earlier.stamp, later.stamp);
  ASSERT_FALSE(earlier.streams.empty());
  ASSERT_FALSE(earlier.streams[0].runs.empty());
  const s64 taken = earlier.streams[0].runs[0].lcn;
  ASSERT_GT(taken, 0);
  ASSERT_LT(taken, s64{1} << 31);

  // The extension record takes the slot of another deleted file: two sectors, their fixups,
  // one $DATA from its second cluster on, naming the earlier file's first cluster.
  std::vector<u8> ext(1024, 0);
  std::memcpy(ext.data(), "FILE", 4);
  ext[4] = 0x30, ext[6] = 3;        // update sequence: its number and two sectors' saved ends
  ext[0x14] = 0x38;                 // first attribute; flags 0: not in use
  ext[0x18] = 0x88, ext[0x1D] = 4;  // bytes in use, record size
  put_u64(ext, 0x20, later.record_number | u64{1} << 48);
  ext[0x30] = 1;
  u8* a = ext.data() + 0x38;
  a[0] = 0x80, a[4] = 0x48, a[8] = 1, a[0x0A] = 0x40;
  a[0x10] = 1, a[0x18] = 1;  // lowest and highest VCN
  a[0x20] = 0x40;            // mapping pairs
  a[0x40] = 0x41, a[0x41] = 1;
  for (int i = 0; i < 4; ++i) a[0x42 + i] = static_cast<u8>(taken >> (8 * i));
  std::memset(a + 0x48, 0xFF, 4);
  ext[510] = ext[1022] = 1;
  std::vector<u8> edited = image.bytes;
  const std::size_t slot = image.record_offset(image.deleted.at("./tiny gone.txt").record_number);
  std::copy(ext.begin(), ext.end(), edited.begin() + static_cast<std::ptrdiff_t>(slot));

  const std::string out = kvtest::scratch_dir() + "/ntfs_undelete_extension";
  std::filesystem::remove_all(out);
  image_in_memory::with_volume(edited, [&](ntfs_session_private* volume) {
    file_entry_list list;
    init_file_entry_list(&list);
    ntfs_undelete_scan_to_list(volume, &list);
    free_file_entry_list(&list);
    EXPECT_EQ(undelete_ntfs_file(volume, static_cast<u32>(earlier.record_number), out.c_str()), RECOVERED_NOT_INTACT);
  });
  std::filesystem::remove_all(out);
}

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
