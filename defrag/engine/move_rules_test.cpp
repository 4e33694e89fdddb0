/*
 * Checks the movability verdict, the size of a move request and the list of fragmented files on
 * hand-built records, with no volume behind them. Table rows drive the first two tests, each row
 * with a fresh job so that no flag or size carries over. The last test links three entries into a
 * file list, builds the fragmented files list from it and takes one entry out.
 */
#include "defrag/engine/move_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "defrag/engine/fragmented_files.h"
#include "defrag/engine/engine_tree.h"
#include "defrag/engine/rb_tree.h"
#include "defrag/native/nvx_startup.h"
#include "defrag/native/trace_capture_test_support.h"

namespace {

// Owns the path text and the extents that its entry refers to. The entry points into the path
// member, so a copy of this object would still point at the text of the first one.
struct entry_with_map {
  nvx_filelist_entry entry{};
  std::wstring path;
  entry_with_map(const wchar_t* p, uint64_t fragments, uint32_t flags = 0) : path(p) {
    EXPECT_EQ(nvx_init(), 0);
    entry.path = path.data();
    entry.engine_flags = flags;
    // One-cluster extents at 100, 110, 120 and so on: the gaps keep neighbours from being
    // contiguous, so the extent count is the fragment count. With 0 fragments the map stays null.
    for (uint64_t i = 0; i < fragments; i++) append_extent(&entry.disposition, i, 100 + 10 * i, 1);
    entry.disposition.clusters = fragments;
    entry.disposition.fragments = fragments;
  }
  ~entry_with_map() { clear_disposition(&entry.disposition); }
};

TEST(MoveRules, CanMove) {
  struct row {
    const wchar_t* path;
    bool fat;
    uint64_t fragments;
    uint32_t flags;
    int answer;
    uint32_t flag_after;
  } rows[] = {
      {L"\\??\\C:\\io.sys", true, 1, 0, 0, EF_ESSENTIAL},
      {L"\\??\\C:\\IO.SYS", true, 2, 0, 1, EF_MOVABLE},
      {L"\\??\\C:\\io.sys", false, 1, 0, 1, EF_MOVABLE},
      {L"\\??\\C:\\dos\\msdos.sys", true, 1, 0, 1, EF_MOVABLE},
      {L"\\??\\C:\\boot\\BOOTSTAT.DAT", false, 3, 0, 0, EF_ESSENTIAL},
      {L"\\??\\C:\\x\\BootAuth1.sys", false, 1, 0, 0, EF_ESSENTIAL},
      {L"\\??\\C:\\a.dat", false, 2, EF_LOCKED, 0, EF_LOCKED},
      {L"\\??\\C:\\a.dat", false, 2, EF_ALREADY_PROCESSED, 0, EF_ALREADY_PROCESSED},
      {L"\\??\\C:\\a.dat", false, 2, EF_MOVING_FAILED, 0, EF_MOVING_FAILED},
      {L"\\??\\C:\\a.dat", false, 0, 0, 0, 0},
  };
  // The rows pair near misses: io.sys on FAT is essential in one piece but movable in two, and
  // movable on a volume that is not FAT.
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.path, r.path + wcslen(r.path)));
    job_context job{};
    job.is_fat = r.fat;
    entry_with_map f(r.path, r.fragments, r.flags);
    EXPECT_EQ(can_move(&f.entry, &job), r.answer);
    // A row with 0 here expects no flag: a file without a map is refused before any is set.
    if (r.flag_after) { EXPECT_TRUE(f.entry.engine_flags & r.flag_after); }
  }
}

// Worked rows: 30 GiB lies below the 100 GiB limit, so 4 MiB over 4096-byte clusters gives 1024.
// 1500 GiB lies below 2 TiB, so 32 MiB over 2 MiB clusters gives 16.
TEST(MoveRules, ClustersAtOnceFollowTheDevice) {
  constexpr uint64_t GiB = 1ull << 30;
  struct row {
    uint64_t capacity, cluster;
    uint64_t clusters;
    const char* size;
  } rows[] = {
      {30 * GiB, 4096, 1024, "4 MB"},   {0, 65536, 4, "256 KB"},         {10 * GiB, 4096, 64, "256 KB"},
      {200 * GiB, 4096, 2048, "8 MB"},  {3000 * GiB, 4096, 16384, "64 MB"}, {1500 * GiB, 2097152, 16, "32 MB"},
      {GiB, 2097152, 1, "256 KB"},
  };
  for (const row& r : rows) {
    TraceCapture trace;
    job_context job{};
    job.volume.device_capacity = r.capacity;
    job.volume.bytes_per_cluster = r.cluster;
    adjust_move_at_once_parameter(&job);
    EXPECT_EQ(job.clusters_at_once, r.clusters) << r.capacity;
    // The traced size is the chosen byte count before it is fitted to clusters: the 1 GiB row
    // reports 256 KB although its single cluster holds 2 MiB.
    EXPECT_TRUE(trace.contains(std::string("the program will move ") + r.size)) << r.size;
  }
}

// Names in one folder may differ only by case: both twins stay in the list, and taking one
// out leaves the other.
TEST(MoveRules, CaseTwinsInTheFragmentedFilesList) {
  job_context job{};
  entry_with_map a(L"\\??\\C:\\Twin.dat", 3), b(L"\\??\\C:\\twin.DAT", 3), c(L"\\??\\C:\\other.dat", 5);
  nvx_filelist_entry* list = &a.entry;
  // The links must close into a ring in both directions, as the file list has no null end.
  a.entry.next = &b.entry, b.entry.next = &c.entry, c.entry.next = &a.entry;
  a.entry.prev = &c.entry, b.entry.prev = &a.entry, c.entry.prev = &b.entry;
  job.filelist = list;
  produce_list_of_fragmented_files(&job);
  ASSERT_NE(job.fragmented_files_list, nullptr);
  EXPECT_EQ(job.fragmented_files_list->count, 3u);
  // 3 + 3 + 5 fragments.
  EXPECT_EQ(job.progress.bad_fragments.load(), 11u);
  rb_cursor cursor{job.fragmented_files_list, nullptr};
  EXPECT_EQ(rb_cursor_next(&cursor), &c.entry);  // most fragments first
  truncate_fragmented_files_list(&job, &b.entry);
  EXPECT_EQ(job.fragmented_files_list->count, 2u);
  EXPECT_EQ(rb_find(job.fragmented_files_list, &a.entry), &a.entry);
  // A lookup that ignored case would find the remaining twin here instead of nothing.
  EXPECT_EQ(rb_find(job.fragmented_files_list, &b.entry), nullptr);
  rb_free_tree(job.fragmented_files_list, nullptr);
}

}  // namespace
