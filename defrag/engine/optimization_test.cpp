#include "defrag/engine/optimization.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "defrag/engine/engine_tree.h"
#include "defrag/engine/job_pass.h"
#include "defrag/engine/job_test_support.h"
#include "defrag/engine/rb_tree.h"
#include "defrag/native/filelist/nvx_filelist.h"
#include "defrag/native/nvx_free_regions.h"
#include "defrag/native/nvx_ring.h"
#include "defrag/native/sim/sim_router.h"

namespace {

using jobtest::file_layout;
using runs = std::vector<kvsim::Run>;
constexpr char kLetter = 'V';
constexpr uint64_t kMiB = 256;  // clusters of 4 KiB

nvx_filelist_entry entry(wchar_t* path, uint64_t clusters) {
  nvx_filelist_entry e{};
  e.path = path;
  e.disposition.clusters = clusters;
  return e;
}

TEST(Optimization, SortedOrderFollowsTheFirstSortingFlagThenThePath) {
  wchar_t a[] = L"\\??\\V:\\a.dat", b[] = L"\\??\\V:\\B.dat";
  struct row {
    uint32_t flags;
    uint64_t a_clusters, b_clusters;
    int sign;  // of compare(a, b)
  } rows[] = {
      {SORTING_SIZE, 1, 2, -1},
      {SORTING_SIZE | SORTING_DESCENDING, 1, 2, 1},           // larger files first
      {SORTING_SIZE | SORTING_DESCENDING, 2, 2, 1},           // equal sizes: reverse path order
      {SORTING_SIZE, 2, 2, -1},                               // paths without regard to case
      {SORTING_PATH, 9, 1, -1},
      {0, 9, 1, -1},
  };
  for (const row& r : rows) {
    job_context job{};
    job.settings.sorting_flags = r.flags;
    nvx_filelist_entry x = entry(a, r.a_clusters), y = entry(b, r.b_clusters);
    int result = compare_sorted_files(&x, &y, &job);
    EXPECT_EQ((result > 0) - (result < 0), r.sign) << r.flags << " " << r.a_clusters << " " << r.b_clusters;
  }
}

// The tree of optimize_routine over the job's files whose names begin with "run".
rb_tree* sorted_tree(job_context& job) {
  rb_tree* tree = rb_create(compare_sorted_files, &job, engine_tree_allocator());
  nvx_filelist_entry* e = job.filelist;
  do {
    if (e->name && std::wstring(e->name).rfind(L"run", 0) == 0) rb_insert(tree, e);
    e = e->next;
  } while (e != job.filelist);
  return tree;
}

TEST(Optimization, QuickCutOffLeavesLongRunsOfSortedFilesWhereTheyAre) {
  struct row {
    int files;
    uint64_t cut_off;
  } rows[] = {{12, 12}, {5, 0}};
  for (const row& r : rows) {
    std::vector<file_layout> files;
    for (int i = 0; i < r.files; i++) {
      std::string name = "run" + std::to_string(10 + i) + ".dat";
      files.push_back({std::u16string(name.begin(), name.end()), {{100u + i, 1}}});
    }
    auto volume = jobtest::laid_out_volume(false, 4096, files);
    kvsim::Mount mount(kLetter, *volume);
    jobtest::analysed_job a(kLetter, JK_QUICK_OPTIMIZE);
    rb_tree* tree = sorted_tree(a.job);
    ASSERT_EQ(tree->count, static_cast<uint32_t>(r.files));
    cut_off_sorted_out_files(&a.job, tree);
    EXPECT_EQ(a.job.cut_off_clusters, r.cut_off) << r.files;
    rb_cursor cursor{tree, nullptr};
    for (void* item = rb_cursor_next(&cursor); item; item = rb_cursor_next(&cursor))
      EXPECT_EQ((static_cast<nvx_filelist_entry*>(item)->engine_flags & EF_OPTIMIZED) != 0, r.cut_off != 0);
    rb_free_tree(tree, nullptr);
  }
}

// A 25 MiB file: a 1 MiB fragment in front of a 24 MiB one.
TEST(Optimization, LargeFilesSendOnlyTheirSmallFragmentsBack) {
  struct row {
    const wchar_t* threshold;  // ZP_FRAGMENT_SIZE_THRESHOLD
    int small_goes, large_goes;
  } rows[] = {{nullptr, 1, 1}, {L"2 MB", 1, 0}};
  for (const row& r : rows) {
    job_context job{};
    job.volume.bytes_per_cluster = 4096;
    job.settings.optimizer_size_threshold = 20 * 1048576;
    job.settings.fragment_size_threshold = r.threshold ? 2 * 1048576 : kFragmentSizeNotSet;
    nvx_filelist_entry file{};
    ASSERT_TRUE(append_extent(&file.disposition, 0, 1000, kMiB));
    ASSERT_TRUE(append_extent(&file.disposition, kMiB, 5000, 24 * kMiB));
    file.disposition.clusters = 25 * kMiB;
    file.disposition.fragments = 2;
    EXPECT_EQ(must_move_to_back(&job, {0, 1000, kMiB}, &file), r.small_goes);
    EXPECT_EQ(must_move_to_back(&job, {kMiB, 5000, 24 * kMiB}, &file), r.large_goes);
    nvx_ring_destroy(&file.disposition.blockmap);
  }
}

// A 10-cluster file with room for only 4 of its clusters behind it: spread over the room, it
// would end in more pieces, so it stays whole where it is and the back mark stops at it.
TEST(Optimization, BackMarkStopsAtABlockThatFindsNoRoomBehindIt) {
  auto volume = jobtest::laid_out_volume(false, 1000, {
      {u"run.dat", {{100, 10}}},
      {u"locked.dat", {{110, 886}}, false, kvsim::kRootRecord, STATUS_SHARING_VIOLATION},
  });
  kvsim::Mount mount(kLetter, *volume);
  jobtest::analysed_job a(kLetter, JK_FULL_OPTIMIZE);
  ASSERT_EQ(open_volume_for_moves(&a.job), 0);
  uint64_t back_mark = 0;
  move_files_to_back(&a.job, &back_mark);
  EXPECT_EQ(back_mark, 100u);
  EXPECT_EQ(jobtest::runs_of(*volume, jobtest::kFirstFile), (runs{{100, 10}}));
  EXPECT_EQ(jobtest::content_problem(*volume), "");
}

// Front moves: a file of 20 MiB or more placed at the front leaves the front mark where it was.
TEST(Optimization, OnlyFilesBelow20MiBAdvanceTheFrontMark) {
  struct row {
    uint64_t first_file;  // clusters
    uint64_t front_mark;  // after both files
    uint64_t small_lcn;  // where the 4-cluster file then lands
  } rows[] = {
      {30 * kMiB, 4 + 1, 4},  // the next search starts again at LCN 0 and finds 4..99
      {kMiB, 200 + 1 + kMiB, 200 + kMiB},
  };
  for (const row& r : rows) {
    auto volume = jobtest::laid_out_volume(false, 20000, {
        {u"run_a.dat", {{10000, r.first_file}}},
        {u"run_b.dat", {{18000, 4}}},
        {u"wall.dat", {{100, 100}}, false, kvsim::kRootRecord, STATUS_SHARING_VIOLATION},
    });
    kvsim::Mount mount(kLetter, *volume);
    jobtest::option threshold(L"ZP_OPTIMIZER_FILE_SIZE_THRESHOLD", L"64 MB");
    jobtest::analysed_job a(kLetter, JK_FULL_OPTIMIZE);
    ASSERT_EQ(open_volume_for_moves(&a.job), 0);
    rb_tree* tree = sorted_tree(a.job);
    rb_cursor cursor{tree, nullptr};
    rb_cursor_next(&cursor);
    uint64_t front_mark = 0;
    move_files_to_front(&a.job, &cursor, &front_mark, 20000);
    EXPECT_EQ(front_mark, r.front_mark) << r.first_file;
    EXPECT_EQ(jobtest::runs_of(*volume, jobtest::kFirstFile), (runs{{200, r.first_file}}));
    EXPECT_EQ(jobtest::runs_of(*volume, jobtest::kFirstFile + 1), (runs{{r.small_lcn, 4}}));
    rb_free_tree(tree, nullptr);
  }
}

TEST(Optimization, UsedClustersAfterNeverGoesBelowZero) {
  struct row {
    uint64_t free_lcn, free_length, from, used;
  } rows[] = {
      {50, 20, 0, 80},
      {50, 20, 60, 30},
      {90, 50, 95, 0},  // a reading that claims more free space than the span holds
      {10, 5, 200, 0},
  };
  for (const row& r : rows) {
    job_context job{};
    job.settings.dry_run = 1;  // the regions below stay as they are
    job.volume.total_clusters = 100;
    job.termination_check.store([](job_context*) { return 0; });
    job.free_regions = nvx_add_volume_region(nullptr, r.free_lcn, r.free_length);
    EXPECT_EQ(used_clusters_after(&job, r.from), r.used) << r.from;
    nvx_ring_destroy(&job.free_regions);
  }
}

// A directory-restricted optimisation drops the include and exclude patterns but keeps its
// folder: what lies outside stays untouched.
TEST(Optimization, DirectoryJobKeepsItsFolderLimit) {
  auto volume = jobtest::laid_out_volume(false, 4096, {
      {u"inside", {{100, 1}}, true},
      {u"outside.dat", {{200, 2}, {400, 2}}},
      {u"kept.dat", {{300, 2}, {500, 2}}, false, jobtest::kFirstFile},
  });
  kvsim::Mount mount(kLetter, *volume);
  jobtest::option cut(L"ZP_CUT_FILTER", L"V:\\inside\\*");
  jobtest::option in(L"ZP_IN_FILTER", L"*.none");
  jobtest::job_outcome outcome = jobtest::run_job(kLetter, JK_FULL_OPTIMIZE, JOB_FLAG_DIRECTORY);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(jobtest::runs_of(*volume, jobtest::kFirstFile + 1), (runs{{200, 2}, {400, 2}}));
  EXPECT_EQ(jobtest::runs_of(*volume, jobtest::kFirstFile + 2).size(), 1u);
  EXPECT_EQ(jobtest::content_problem(*volume), "");
}

}  // namespace
