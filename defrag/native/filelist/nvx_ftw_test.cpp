/*
 * Checks the tree walk and the file map dump against simulated volumes whose true content is
 * known. A test builds a volume, mounts it under a drive letter, may inject faults, then runs the
 * walk and compares the returned list with the truth computed from the same volume. The mount must
 * live as long as the calls that use it. Lists returned by the walk belong to the test, which
 * frees them through compare or directly. The second fixture skips the walk and works on single
 * entries made by hand.
 */
#include "defrag/native/filelist/nvx_filelist.h"

#include <gtest/gtest.h>

#include <string>

#include "defrag/native/nvx_memory.h"
#include "defrag/native/nvx_ring.h"
#include "defrag/native/nvx_startup.h"
#include "defrag/native/nvx_string.h"
#include "defrag/native/scan/nvx_scan_disk.h"
#include "defrag/native/sim/sim_builder.h"
#include "defrag/native/sim/sim_compare.h"
#include "defrag/native/sim/sim_router.h"
#include "defrag/native/trace_capture_test_support.h"

namespace {

constexpr uint32_t kEngineFlags = NVX_FTW_DUMP_FILES | NVX_FTW_KEEP_PARTIAL_LIST | NVX_FTW_SKIP_RESIDENT_STREAMS;

// Fixture whose teardown demands that no simulated handle is left open, so a test of an error or
// stop path also proves that the walk closed what it had opened there.
class NvxTreeWalk : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(nvx_init(), 0); }
  void TearDown() override { EXPECT_EQ(kvsim::open_sim_handles(), 0u); }

  static std::unique_ptr<kvsim::Volume> fat(uint64_t files, uint32_t seed = 3) {
    kvsim::BuildOptions o;
    o.ntfs = false;
    o.files = files;
    o.seed = seed;
    return kvsim::build_volume(o);
  }
  static std::unique_ptr<kvsim::Volume> ntfs(uint64_t files, uint32_t seed = 5) {
    kvsim::BuildOptions o;
    o.files = files;
    o.seed = seed;
    return kvsim::build_volume(o);
  }
  // Takes ownership of the list, so the caller must not touch it afterwards; the comparison has to
  // run before the list is freed. An empty result means that both sides agree.
  static std::string compare(const std::vector<kvsim::EntryTruth>& expected, nvx_filelist_entry* list) {
    std::string problems = kvsim::compare_lists(expected, kvsim::listed_entries(list), false);
    nvx_free_filelist(list);
    return problems;
  }
};

TEST_F(NvxTreeWalk, FatVolumeScanListsEveryFileWithItsMap) {
  auto v = fat(12000);
  kvsim::Mount mount('T', *v);
  EXPECT_EQ(compare(kvsim::tree_walk_truth(*v, 'T', true), nvx_scan_disk('t', kEngineFlags, nullptr, nullptr, nullptr, nullptr)), "");
  EXPECT_EQ(compare(kvsim::tree_walk_truth(*v, 'T', false),
                    nvx_scan_disk('T', NVX_FTW_DUMP_FILES, nullptr, nullptr, nullptr, nullptr)),
            "");
}

TEST_F(NvxTreeWalk, DirectoryWalkOfAnNtfsVolumeLeavesJunctionsAndMetafilesAlone) {
  auto v = ntfs(3000);
  kvsim::Mount mount('T', *v);
  EXPECT_EQ(compare(kvsim::tree_walk_truth(*v, kvsim::kRootRecord, u"\\??\\T:\\", false),
                    nvx_ftw(L"\\??\\T:\\", NVX_FTW_WALK_SUBDIRS | NVX_FTW_DUMP_FILES, nullptr, nullptr, nullptr, nullptr)),
            "");
  // One directory alone, its path given without and with a closing backslash.
  uint64_t dir = 64;
  for (const wchar_t* path : {L"\\??\\T:\\dir0", L"\\??\\T:\\dir0\\"}) {
    EXPECT_EQ(compare(kvsim::tree_walk_truth(*v, dir, u"\\??\\T:\\dir0", true),
                      nvx_ftw(path, NVX_FTW_WALK_SUBDIRS | kEngineFlags, nullptr, nullptr, nullptr, nullptr)),
              "");
  }
}

TEST_F(NvxTreeWalk, ResidentStreamsNeedMapsToBeSkipped) {
  TraceCapture trace;
  auto v = fat(200);
  kvsim::Mount mount('T', *v);
  nvx_filelist_entry* list = nvx_ftw(L"\\??\\T:\\", NVX_FTW_WALK_SUBDIRS | NVX_FTW_SKIP_RESIDENT_STREAMS, nullptr,
                                     nullptr, nullptr, nullptr);
  // The flag is refused with a message but the walk goes on without it, so the list must have as
  // many entries as the truth that keeps resident streams.
  EXPECT_TRUE(trace.contains("ERROR: nvx_ftw: NVX_FTW_DUMP_FILES flag must be set to accept NVX_FTW_SKIP_RESIDENT_STREAMS"));
  size_t expected = kvsim::tree_walk_truth(*v, kvsim::kRootRecord, u"\\??\\T:\\", false).size();
  EXPECT_EQ(kvsim::listed_entries(list).size(), expected);
  nvx_free_filelist(list);
  EXPECT_EQ(nvx_ftw(nullptr, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(NvxTreeWalk, LockedFilesKeepEmptyMapsAndSkippedDirectoriesTheirEntry) {
  TraceCapture trace;
  auto v = fat(300);
  uint64_t locked = 0, skipped_dir = 0;
  for (const auto& [id, f] : v->files()) {
    if (!f.directory && !locked && id > 100 && !f.streams.empty() && !f.streams[0].runs.empty()) locked = id;
    if (f.directory && id != kvsim::kRootRecord && !skipped_dir && !v->children(id).empty()) skipped_dir = id;
  }
  v->file(locked).open_status = STATUS_SHARING_VIOLATION;
  uint64_t refused = 0;
  // An id above that of the locked file makes sure that the two failures hit different files: one
  // through its own open status, the other through a fault matched on its path.
  for (const auto& [id, f] : v->files())
    if (!f.directory && id > locked && !refused && !f.streams.empty() && !f.streams[0].runs.empty()) refused = id;
  kvsim::Fault refusal{kvsim::Request::open};
  refusal.status = STATUS_ACCESS_DENIED;
  refusal.path_part = u"\\" + v->file(refused).links[0].name;
  v->inject(refusal);
  kvsim::Mount mount('T', *v);
  // The filter matches only while mft_id is 0. If the walk filled in record numbers, the filter
  // would never match, the directory would be entered and the comparison below would fail.
  auto filter = [](nvx_filelist_entry* e, void* user) {
    return e->mft_id == 0 && std::wstring(e->name) == *static_cast<std::wstring*>(user) ? 1 : 0;
  };
  std::u16string name16 = v->file(skipped_dir).links[0].name;
  std::wstring skipped_name(name16.begin(), name16.end());
  nvx_filelist_entry* list = nvx_scan_disk('T', NVX_FTW_DUMP_FILES, filter, nullptr, nullptr, &skipped_name);
  std::vector<kvsim::EntryTruth> expected = kvsim::tree_walk_truth(*v, 'T', false);
  // Only the refused file is corrected by hand, since its fault is injected apart from the file's
  // own data. A file that cannot be opened stays in the list with no extents, and its fragment
  // count must follow.
  for (kvsim::EntryTruth& e : expected)
    if (e.name == v->file(refused).links[0].name) {
      e.extents.clear();
      kvsim::count_fragments(&e);
    }
  // The filter keeps the walk out of the directory, not its entry out of the list.
  std::u16string inside = u"\\" + name16 + u"\\";
  // The closing backslash in the pattern spares the directory itself: for a directory named d, a
  // path with \d\x in it is erased, while the one ending in \d stays.
  expected.erase(std::remove_if(expected.begin(), expected.end(),
                                [&](const kvsim::EntryTruth& e) { return e.path.find(inside) != std::u16string::npos; }),
                 expected.end());
  EXPECT_EQ(compare(expected, list), "");
  EXPECT_TRUE(trace.contains("ERROR: nvx_ftw_dump_file: cannot open "));
  EXPECT_TRUE(trace.contains(": 0xc0000043 status: "));
  EXPECT_TRUE(trace.contains(": 0xc0000022 status: "));
}

// A directory with files below it, other than the root.
uint64_t some_directory(kvsim::Volume& v) {
  for (const auto& [id, f] : v.files())
    if (f.directory && id != kvsim::kRootRecord && v.children(id).size() >= 5) return id;
  return 0;
}

TEST_F(NvxTreeWalk, DirectoryThatCannotBeListedIsLeftOut) {
  TraceCapture trace;
  auto v = fat(2000);
  uint64_t broken = some_directory(*v);
  ASSERT_NE(broken, 0u);
  // The fault is tied to the directory's record, so its listing fails while its own entry, found
  // in the parent's listing, must remain. The walk goes on with the other directories.
  v->inject({kvsim::Request::directory, 0, 1, STATUS_DEVICE_NOT_READY, u"", broken});
  kvsim::Mount mount('T', *v);
  std::vector<kvsim::EntryTruth> expected = kvsim::tree_walk_truth(*v, 'T', true);
  std::u16string inside = u"\\" + v->file(broken).links[0].name + u"\\";
  expected.erase(std::remove_if(expected.begin(), expected.end(),
                                [&](const kvsim::EntryTruth& e) { return e.path.find(inside) != std::u16string::npos; }),
                 expected.end());
  EXPECT_EQ(compare(expected, nvx_scan_disk('T', kEngineFlags, nullptr, nullptr, nullptr, nullptr)), "");
  EXPECT_TRUE(trace.contains("ERROR: ftw_helper: cannot get directory information: 0xc00000a3 status: "));
}

TEST_F(NvxTreeWalk, FailedMapRequestEndsTheWalk) {
  TraceCapture trace;
  auto v = fat(2000);
  uint64_t broken = 0;
  for (const auto& [id, f] : v->files())
    if (!f.directory && id > 1000 && !broken) broken = id;
  kvsim::Mount mount('T', *v);
  v->inject({kvsim::Request::retrieval_pointers, 0, 1, STATUS_DEVICE_NOT_READY, u"", broken});
  // Unlike a failed open, a failed map request ends the walk. Without the partial-list flag
  // nothing comes back, not even the entries found before it.
  EXPECT_EQ(nvx_ftw(L"\\??\\T:\\", NVX_FTW_WALK_SUBDIRS | NVX_FTW_DUMP_FILES, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_TRUE(trace.contains("ERROR: nvx_ftw_dump_file: dump failed for \\??\\T:\\"));
  // With the partial-list flag the files found before the failure come back.
  v->inject({kvsim::Request::retrieval_pointers, 0, 1, STATUS_DEVICE_NOT_READY, u"", broken});
  nvx_filelist_entry* list = nvx_ftw(L"\\??\\T:\\", NVX_FTW_WALK_SUBDIRS | NVX_FTW_DUMP_FILES | NVX_FTW_KEEP_PARTIAL_LIST,
                                     nullptr, nullptr, nullptr, nullptr);
  std::vector<kvsim::EntryTruth> listed = kvsim::listed_entries(list);
  nvx_free_filelist(list);
  // The two bounds leave the exact length open, as it depends on the order of the walk; the file
  // that failed must not be among the entries.
  EXPECT_FALSE(listed.empty());
  EXPECT_LT(listed.size(), kvsim::tree_walk_truth(*v, 'T', false).size());
  std::u16string name = v->file(broken).links[0].name;
  for (const auto& e : listed) EXPECT_NE(e.name, name);
}

TEST_F(NvxTreeWalk, StopRequestsEndTheWalkWithWhatWasFound) {
  TraceCapture trace;
  kvsim::VolumeConfig config;
  config.fs_name = "FAT32";
  kvsim::Volume v(config);
  for (uint64_t id = 64; id < 70; id++) v.add_file(id, kvsim::kRootRecord, u"f" + std::u16string(1, char16_t(id)), false);
  v.finalize();
  kvsim::Mount mount('T', v);
  // The listing holds ".", "..", then the files: each file is checked for a stop before and
  // after it is added, so the sixth check is the one after the second file.
  struct calls {
    int count = 0;
  } stop_calls;
  // Checks 1 and 2 fall on the two dot entries, 3 and 4 on the first file, 5 and 6 on the second.
  // The stop at 6 finds the second file already in the list, hence two entries out of six files.
  auto stop = [](void* user) { return ++static_cast<calls*>(user)->count == 6 ? 1 : 0; };
  nvx_filelist_entry* list = nvx_ftw(L"\\??\\T:\\", 0, nullptr, nullptr, stop, &stop_calls);
  EXPECT_EQ(kvsim::listed_entries(list).size(), 2u);
  EXPECT_TRUE(trace.contains("INFO:  ftw_helper: terminated by user"));
  nvx_free_filelist(list);
}

// Works on entries made by hand, so a map can be dumped or validated without a walk. The fixture
// owns them through list_ and frees them before the base teardown counts handles.
class NvxFileMaps : public NvxTreeWalk {
 protected:
  nvx_filelist_entry* entry(const wchar_t* path) {
    nvx_filelist_entry* e = nvx_ring_insert(&list_, static_cast<nvx_filelist_entry*>(nullptr));
    e->path = nvx_wcsdup(path);
    return e;
  }
  void TearDown() override {
    nvx_free_filelist(list_);
    NvxTreeWalk::TearDown();
  }
  nvx_filelist_entry* list_ = nullptr;
};

TEST_F(NvxFileMaps, LongMapsComeInBatchesAndStopLeavesThemEmpty) {
  kvsim::VolumeConfig config;
  config.fs_name = "FAT32";
  config.total_clusters = 10000;
  kvsim::Volume v(config);
  kvsim::File& f = v.add_file(64, kvsim::kRootRecord, u"long", false);
  f.streams.push_back(kvsim::Stream());
  // 1300 runs: three answers of at most 512 runs; every third run lies right behind the
  // previous one, so it adds no fragment; a hole now and then.
  uint64_t lcn = 5;
  // With lcn starting at 5 the runs land at 7, 10, 11, 14, 17, 18 and so on, seven clusters
  // further for every three runs, so the last one lies at 3038, well inside the 10000 clusters.
  // Holes fall at i = 50, 150 and so on up to 1250; they move the VCN but add no extent.
  for (int i = 0; i < 1300; i++) {
    if (i % 100 == 50) v.append_hole(64, 0, 7);
    lcn += (i % 3 == 2) ? 0 : 2;
    v.append_run(64, 0, lcn, 1);
    lcn += 1;
  }
  v.finalize();
  kvsim::Mount mount('M', v);
  nvx_filelist_entry* e = entry(L"\\??\\M:\\long");
  ASSERT_EQ(nvx_ftw_dump_file(e, nullptr, nullptr), 0);
  kvsim::EntryTruth expected = kvsim::tree_walk_truth(v, kvsim::kRootRecord, u"\\??\\M:\\", false)[0];
  std::vector<kvsim::EntryTruth> got = kvsim::listed_entries(e);
  EXPECT_EQ(got[0].extents.size(), 1300u);
  EXPECT_TRUE(got[0].extents == expected.extents);
  EXPECT_EQ(got[0].fragments, expected.fragments);
  EXPECT_EQ(got[0].clusters, 1300u);

  // A stop is not a failure: the call returns 0, but the complete map of the first call is gone
  // rather than kept or replaced by a partial one.
  auto stop = [](void*) { return 1; };
  ASSERT_EQ(nvx_ftw_dump_file(e, stop, nullptr), 0);
  EXPECT_EQ(e->disposition.blockmap, nullptr);
  EXPECT_EQ(e->disposition.clusters, 0u);
}

TEST_F(NvxFileMaps, WrongMapsAreDiscardedButKeepTheirCounts) {
  TraceCapture trace;
  nvx_filelist_entry* e = entry(L"\\??\\M:\\x");
  // Two extents start at VCN 0, which no correct map can have. The counts come from appending: 4 +
  // 4 + 1 = 9 clusters, and 2 fragments because the third extent starts at 204, right behind 200 +
  // 4.
  append_extent(&e->disposition, 0, 100, 4);
  append_extent(&e->disposition, 0, 200, 4);
  append_extent(&e->disposition, 4, 204, 1);
  validate_blockmap(e);
  EXPECT_EQ(e->disposition.blockmap, nullptr);
  EXPECT_EQ(e->disposition.clusters, 9u);
  EXPECT_EQ(e->disposition.fragments, 2u);
  EXPECT_TRUE(trace.contains("ERROR: validate_blockmap: \\??\\M:\\x: wrong map detected:"));
  EXPECT_TRUE(trace.contains("ERROR: validate_blockmap: VCN = 0, LCN = 200, LEN = 4"));
  EXPECT_EQ(nvx_ftw_dump_file(nullptr, nullptr, nullptr), -1);
}

}  // namespace
