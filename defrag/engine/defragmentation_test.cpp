#include "defrag/engine/defragmentation.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>

#include "defrag/engine/job_test_support.h"
#include "defrag/engine/rb_tree.h"
#include "defrag/native/sim/sim_router.h"
#include "defrag/native/trace_capture_test_support.h"

namespace {

using jobtest::file_layout;
using runs = std::vector<kvsim::Run>;
constexpr char kLetter = 'U';
constexpr uint64_t kMiB = 256;  // clusters of 4 KiB

// Only the partial passes at 20 MiB reach a fragmented file of 40 MiB or more that fits in no
// free region; they join its small chain with the big chain behind it. The small file is made
// whole where its first piece lies: only its second piece moves.
TEST(Defragmentation, PartialPassesAt20MiBJoinWhatWholeFilePassesCannotMove) {
  auto volume = jobtest::laid_out_volume(false, 25000, {
      {u"big.dat", {{100, 6000}, {8000, 3}, {8010, 5997}}},  // 12,000 clusters, about 47 MiB
      {u"small.dat", {{15000, 2}, {15005, 2}}},
  });
  kvsim::Mount mount(kLetter, *volume);
  jobtest::job_outcome outcome = jobtest::run_job(kLetter, JK_DEFRAGMENT);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_TRUE(has_line(outcome.trace, "defrag_sequence: partial defragmentation: fragment size threshold = 20971520"));
  EXPECT_TRUE(has_line(outcome.trace, "defrag_routine: 1 files defragmented partially"));
  // The 3-cluster chain took the whole of the next chain with it (less than 20 MiB would have
  // remained of it) into the first region that holds them.
  EXPECT_EQ(jobtest::runs_of(*volume, jobtest::kFirstFile), (runs{{100, 6000}, {15004, 6000}}));
  EXPECT_EQ(jobtest::runs_of(*volume, jobtest::kFirstFile + 1), (runs{{15000, 4}}));
  EXPECT_EQ(jobtest::content_problem(*volume), "");
  EXPECT_EQ(outcome.moved_by_steps, volume->moved_clusters());
}

// Three 1 MiB chains between big chains, with a 20 MiB threshold: they go as one piece with
// what they borrow from the next big chain.
TEST(Defragmentation, SmallChainsBorrowFromTheNextBigChainUpToTheThreshold) {
  struct row {
    uint64_t next_chain;  // clusters
    uint64_t piece;       // clusters moved to the first region that holds them
  } rows[] = {
      {12000, 20 * kMiB},            // borrows 17 MiB: 20 MiB remain of the chain
      {9000, 3 * kMiB + 9000},       // less than 20 MiB would remain: all of it joins
  };
  for (const row& r : rows) {
    auto volume = jobtest::laid_out_volume(false, 40000, {
        {u"chains.dat", {{100, 6000}, {7000, kMiB}, {8000, kMiB}, {9000, kMiB}, {10000, r.next_chain}}},
    });
    kvsim::Mount mount(kLetter, *volume);
    jobtest::option threshold(L"ZP_FRAGMENT_SIZE_THRESHOLD", L"20 MB");
    jobtest::job_outcome outcome = jobtest::run_job(kLetter, JK_DEFRAGMENT);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_FALSE(has_line(outcome.trace, "partial defragmentation: fragment size threshold"));
    EXPECT_EQ(volume->moved_clusters(), r.piece) << r.next_chain;
    runs layout = jobtest::runs_of(*volume, jobtest::kFirstFile);
    ASSERT_GE(layout.size(), 2u);
    EXPECT_EQ(layout[1].lcn, 10000 + r.next_chain);  // the first region that holds the piece
    EXPECT_EQ(layout[1].length, r.piece);
    EXPECT_EQ(jobtest::content_problem(*volume), "");
  }
}

// A file whose pieces are swapped inside the span it will take is made whole where it lies: a
// piece in the way makes way first, and each piece whose place is free by then (a file system
// that hands freed clusters out at once) goes straight there, so a swap costs both pieces and
// the one that made way once more.
TEST(Defragmentation, PiecesSwappedInPlaceCostOneMoveMorePerCycle) {
  struct row {
    const char* name;
    runs file;
    uint64_t moved;  // clusters
  } rows[] = {
      {"two pieces swapped", {{100, 50}, {151, 1}, {150, 1}, {152, 50}}, 3},
      {"a chain of two clusters swapped with a piece", {{100, 50}, {151, 1}, {152, 1}, {150, 1}, {153, 50}}, 5},
  };
  for (const row& r : rows) {
    auto volume = jobtest::laid_out_volume(false, 4096, {{u"file.dat", r.file}});
    kvsim::Mount mount(kLetter, *volume);
    jobtest::job_outcome outcome = jobtest::run_job(kLetter, JK_DEFRAGMENT, JOB_FLAG_REPEAT);
    EXPECT_EQ(outcome.result, 0) << r.name;
    uint64_t clusters = 0;
    for (const kvsim::Run& run : r.file) clusters += run.length;
    EXPECT_EQ(jobtest::runs_of(*volume, jobtest::kFirstFile), (runs{{100, clusters}})) << r.name;
    EXPECT_EQ(volume->moved_clusters(), r.moved) << r.name;
    EXPECT_EQ(jobtest::content_problem(*volume), "") << r.name;
  }
}

// Other files in the span beside a file's largest piece move whole out of it first when that
// costs less than moving the file: a file of one chain, or one in pieces that the pass would move
// whole anyway (made whole by that move; a compressed one, never made whole where it lies, costs
// nothing more); a file too large for that stays and the file moves. A file in pieces too dear
// to move now but whose turn is still to come is waited for where freed clusters are handed out
// at once: made whole around its own largest piece, it leaves the span, and the file moves only
// its second piece; on NTFS, where a second turn could clear nothing, the file moves whole.
TEST(Defragmentation, OtherFilesInTheSpanBesideTheLargestPieceMakeWayWhenThatCostsLess) {
  struct row {
    const char* name;
    runs other;
    bool compressed;
    uint64_t moved;  // clusters
    bool in_place;   // the file ends where its largest piece lies
    bool ntfs = false;
  } rows[] = {
      {"a file of one chain", {{110, 2}}, false, 2 + 4, true},
      {"a file in pieces", {{110, 2}, {500, 3}}, false, 5 + 4, true},
      {"a compressed file in pieces with a larger piece elsewhere", {{110, 2}, {500, 12}}, true, 14 + 4, true},
      {"a file larger than the move it would spare", {{110, 12}}, false, 14, false},
      {"a file in pieces with a larger piece elsewhere, waited for", {{110, 2}, {500, 12}}, false, 2 + 4, true},
      {"the same on NTFS", {{110, 2}, {500, 12}}, false, 2 + 14, false, true},
  };
  for (const row& r : rows) {
    auto volume = jobtest::laid_out_volume(r.ntfs, 4096, {
        {u"file.dat", {{100, 10}, {300, 4}}},
        {u"other.dat", r.other},
    });
    if (r.compressed) {
      volume->file(jobtest::kFirstFile + 1).attributes |= NVX_FILE_ATTRIBUTE_COMPRESSED;
      volume->file(jobtest::kFirstFile + 1).streams[0].compressed = true;
    }
    kvsim::Mount mount(kLetter, *volume);
    jobtest::job_outcome outcome = jobtest::run_job(kLetter, JK_DEFRAGMENT, JOB_FLAG_REPEAT);
    EXPECT_EQ(outcome.result, 0) << r.name;
    const runs file = jobtest::runs_of(*volume, jobtest::kFirstFile);
    ASSERT_EQ(file.size(), 1u) << r.name;
    EXPECT_EQ(file[0].lcn == 100, r.in_place) << r.name;
    const runs other = jobtest::runs_of(*volume, jobtest::kFirstFile + 1);
    ASSERT_EQ(other.size(), 1u) << r.name;
    EXPECT_TRUE(other[0].lcn + other[0].length <= file[0].lcn || other[0].lcn >= file[0].lcn + 14) << r.name;
    EXPECT_EQ(volume->moved_clusters(), r.moved) << r.name;
    EXPECT_EQ(outcome.last.fragmented, r.ntfs ? 1u : 0u) << r.name;  // the NTFS fixture's MFT is in pieces
    EXPECT_EQ(jobtest::content_problem(*volume), "") << r.name;
  }
}

// A file in pieces that the patterns, the fragments threshold or its temporary mark leave out
// is never moved out of another file's way: that file is moved whole elsewhere instead.
TEST(Defragmentation, AFileLeftOutIsNotMovedForAnother) {
  struct row {
    const char* name;
    const wchar_t* option;  // with its value below; null: none
    const wchar_t* value;
    uint32_t attributes;
  } rows[] = {
      {"left out by a pattern", L"ZP_EX_FILTER", L"*other.dat", 0},
      {"below the fragments threshold", L"ZP_FRAGMENTS_THRESHOLD", L"3", 0},
      {"temporary", nullptr, nullptr, 0x100},
  };
  for (const row& r : rows) {
    auto volume = jobtest::laid_out_volume(false, 4096, {
        {u"file.dat", {{100, 10}, {300, 2}, {310, 2}}},
        {u"other.dat", {{110, 2}, {500, 3}}},
    });
    volume->file(jobtest::kFirstFile + 1).attributes |= r.attributes;
    std::optional<jobtest::option> set;
    if (r.option) set.emplace(r.option, r.value);
    kvsim::Mount mount(kLetter, *volume);
    jobtest::job_outcome outcome = jobtest::run_job(kLetter, JK_DEFRAGMENT, JOB_FLAG_REPEAT);
    EXPECT_EQ(outcome.result, 0) << r.name;
    EXPECT_EQ(jobtest::runs_of(*volume, jobtest::kFirstFile + 1), (runs{{110, 2}, {500, 3}})) << r.name;
    EXPECT_EQ(jobtest::runs_of(*volume, jobtest::kFirstFile).size(), 1u) << r.name;
    EXPECT_EQ(volume->moved_clusters(), 14u) << r.name;
    EXPECT_EQ(jobtest::content_problem(*volume), "") << r.name;
  }
}

// A locked file in the span (NTFS lists it from its record) is found before any other file there
// moves: none does, and the file is moved whole elsewhere.
TEST(Defragmentation, ALockedFileInTheSpanMovesNoOtherFile) {
  auto volume = jobtest::laid_out_volume(true, 4096, {
      {u"file.dat", {{100, 10}, {300, 4}}},
      {u"a.dat", {{110, 1}}},
      {u"b.dat", {{112, 1}}, false, kvsim::kRootRecord, STATUS_SHARING_VIOLATION},
  });
  kvsim::Mount mount(kLetter, *volume);
  jobtest::job_outcome outcome = jobtest::run_job(kLetter, JK_DEFRAGMENT, JOB_FLAG_REPEAT);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(jobtest::runs_of(*volume, jobtest::kFirstFile + 1), (runs{{110, 1}}));
  EXPECT_EQ(jobtest::runs_of(*volume, jobtest::kFirstFile).size(), 1u);
  EXPECT_EQ(volume->moved_clusters(), 14u);
  EXPECT_EQ(jobtest::content_problem(*volume), "");
}

// On NTFS the clusters a clearing frees are handed out again only after a checkpoint (here
// after the eighth move): the file waits for a fresh reading, then takes its span in the same pass.
TEST(Defragmentation, OnNtfsAFileWaitsForTheClustersItsClearingFreed) {
  std::vector<file_layout> files = {{u"file.dat", {{100, 20}, {300, 10}}}};
  for (uint64_t i = 0; i < 8; i++) files.push_back({u"o" + std::u16string(1, u'0' + i) + u".dat", {{120 + i, 1}}});
  auto volume = jobtest::laid_out_volume(true, 4096, files);
  kvsim::Mount mount(kLetter, *volume);
  jobtest::job_outcome outcome = jobtest::run_job(kLetter, JK_DEFRAGMENT, JOB_FLAG_REPEAT);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(jobtest::runs_of(*volume, jobtest::kFirstFile), (runs{{100, 30}}));
  for (uint64_t i = 1; i <= 8; i++) {
    const runs other = jobtest::runs_of(*volume, jobtest::kFirstFile + i);
    ASSERT_EQ(other.size(), 1u) << i;
    EXPECT_TRUE(other[0].lcn + other[0].length <= 100 || other[0].lcn >= 130) << i;
  }
  EXPECT_EQ(volume->moved_clusters(), 8u + 10u);
  EXPECT_EQ(volume->move_requests(), 9u);
  EXPECT_TRUE(has_line(outcome.trace, "defrag_routine: 1 files defragmented entirely"));
  EXPECT_EQ(jobtest::content_problem(*volume), "");
}

// A file moved whole keeps out of the span a file still to come would take beside its largest
// piece, while other room is left: the free clusters in the span stay for that file.
TEST(Defragmentation, AFileMovedWholeLeavesTheSpanOfAFileStillToCome) {
  auto volume = jobtest::laid_out_volume(false, 4096, {
      {u"filler.dat", {{4, 96}}},
      {u"a.dat", {{200, 1}, {202, 1}, {204, 1}}},  // more pieces: its turn comes first
      {u"b.dat", {{100, 4}, {300, 4}}},
  });
  kvsim::Mount mount(kLetter, *volume);
  jobtest::job_outcome outcome = jobtest::run_job(kLetter, JK_DEFRAGMENT, JOB_FLAG_REPEAT);
  EXPECT_EQ(outcome.result, 0);
  const runs a = jobtest::runs_of(*volume, jobtest::kFirstFile + 1);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_GE(a[0].lcn, 108u);
  EXPECT_EQ(jobtest::runs_of(*volume, jobtest::kFirstFile + 2), (runs{{100, 8}}));
  EXPECT_EQ(volume->moved_clusters(), 3u + 4u);
  EXPECT_EQ(jobtest::content_problem(*volume), "");
}

// A compressed file's pieces move only in whole compression units: one whose pieces do not
// start and end on them is moved whole, at once, and no request is refused.
TEST(Defragmentation, ACompressedFileMovesWhole) {
  auto volume = jobtest::laid_out_volume(false, 4096, {{u"packed.dat", {{100, 6}, {300, 10}}}});
  kvsim::File& packed = volume->file(jobtest::kFirstFile);
  packed.attributes |= NVX_FILE_ATTRIBUTE_COMPRESSED;
  packed.streams[0].compressed = true;
  kvsim::Mount mount(kLetter, *volume);
  jobtest::job_outcome outcome = jobtest::run_job(kLetter, JK_DEFRAGMENT, JOB_FLAG_REPEAT);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(jobtest::runs_of(*volume, jobtest::kFirstFile).size(), 1u);
  EXPECT_EQ(volume->moved_clusters(), 16u);
  EXPECT_EQ(volume->refused_requests(), 0u);
  EXPECT_EQ(outcome.last.fragmented, 0u);
  EXPECT_EQ(jobtest::content_problem(*volume), "");
}

TEST(Defragmentation, FatDirectoriesAreNeverMovedAndFilesAreJoined) {
  auto volume = jobtest::laid_out_volume(false, 4096, {
      {u"folder", {{100, 2}, {300, 2}}, true},
      {u"file.dat", {{200, 3}, {400, 3}}},
  });
  kvsim::Mount mount(kLetter, *volume);
  jobtest::job_outcome outcome = jobtest::run_job(kLetter, JK_DEFRAGMENT, JOB_FLAG_REPEAT);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(jobtest::runs_of(*volume, jobtest::kFirstFile), (runs{{100, 2}, {300, 2}}));
  EXPECT_EQ(jobtest::runs_of(*volume, jobtest::kFirstFile + 1).size(), 1u);
  EXPECT_EQ(outcome.last.fragmented, jobtest::fresh_analysis(kLetter).files);
}

TEST(Defragmentation, NothingFragmentedRunsNoPass) {
  auto volume = jobtest::laid_out_volume(false, 4096, {{u"whole.dat", {{100, 8}}}});
  kvsim::Mount mount(kLetter, *volume);
  jobtest::job_outcome outcome = jobtest::run_job(kLetter, JK_DEFRAGMENT);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_FALSE(has_line(outcome.trace, "defragmentation pass #"));
  EXPECT_EQ(volume->move_requests(), 0u);
}

kvsim::Volume* watched = nullptr;
int stop_after_first_request(void*) { return watched->move_requests() >= 1; }

TEST(Defragmentation, AStopInTheFirstPassStillEndsItsSummaryClosesTheVolumeAndSucceeds) {
  std::vector<file_layout> files;
  for (int i = 0; i < 6; i++)
    files.push_back({u"f" + std::u16string(1, u'0' + i) + u".dat", {{100u + 10 * i, 2}, {300u + 10 * i, 2}}});
  auto volume = jobtest::laid_out_volume(false, 4096, files);
  kvsim::Mount mount(kLetter, *volume);
  watched = volume.get();
  jobtest::job_outcome outcome = jobtest::run_job(kLetter, JK_DEFRAGMENT, JOB_FLAG_REPEAT, stop_after_first_request);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(volume->move_requests(), 1u);
  for (const char* line : {"defrag_routine: 1 files defragmented", "defrag_routine: 1 files defragmented entirely",
                           "defrag_routine: 0 files defragmented partially", "Processing of U: succeeded"})
    EXPECT_TRUE(has_line(outcome.trace, line)) << line;
  EXPECT_EQ(kvsim::open_sim_handles(), 0u);
  EXPECT_EQ(outcome.last.fragmented, 5u);
}

int nodes_with_two_children(rb_node* node) {
  if (!node) return 0;
  return (node->left && node->right) + nodes_with_two_children(node->left) + nodes_with_two_children(node->right);
}

// A move takes the walk's current file out of the list; when its node has two children, its
// successor (the walk's next file) takes its place in the tree.
TEST(Defragmentation, APassSurvivesRemovingNodesWhoseSuccessorIsTheNextFile) {
  std::vector<file_layout> files;
  for (int i = 0; i < 31; i++) {
    std::string name = "file" + std::to_string(10 + i) + ".dat";
    files.push_back({std::u16string(name.begin(), name.end()), {{100u + 4 * i, 2}, {1000u + 4 * i, 2}}});
  }
  auto volume = jobtest::laid_out_volume(false, 8192, files);
  kvsim::Mount mount(kLetter, *volume);
  jobtest::analysed_job a(kLetter, JK_DEFRAGMENT);
  ASSERT_EQ(a.job.fragmented_files_list->count, 31u);
  ASSERT_GT(nodes_with_two_children(a.job.fragmented_files_list->root), 4);
  TraceCapture trace;
  EXPECT_EQ(defrag_routine(&a.job), 0);
  EXPECT_TRUE(trace.contains("defrag_routine: 31 files defragmented"));
  EXPECT_EQ(a.job.progress.fragmented.load(), 0u);
  EXPECT_EQ(a.job.fragmented_files_list->count, 0u);
  EXPECT_EQ(jobtest::content_problem(*volume), "");
}

}  // namespace
