// Whole jobs of every moving kind on aged volumes, with every kind of request fault, stopped at
// every tenth request, and as dry runs: the volume's content stays intact, the report equals a
// fresh analysis and the simulator's truth, the clusters the steps counted as moved are the
// ones the simulator relocated, and no handle stays open.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "defrag/engine/job_test_support.h"
#include "defrag/native/sim/sim_aged_layouts.h"
#include "defrag/native/sim/sim_builder.h"
#include "defrag/native/sim/sim_router.h"
#include "defrag/native/sim/sim_truth.h"

namespace {

constexpr char kLetter = 'X';

struct aged_case {
  bool ntfs;
  int fill;
  uint32_t checkpoint_every;  // NTFS: 1 reuses freed clusters at once, 8 after a while
  uint32_t seed;
};

// An aged volume with fragmented FAT directories, or an NTFS MFT in pieces among the files.
std::unique_ptr<kvsim::Volume> aged_volume(const aged_case& c, uint64_t clusters) {
  kvsim::AgingOptions options;
  options.ntfs = c.ntfs;
  options.fill_percent = c.fill;
  options.total_clusters = clusters;
  options.largest_file = 24;
  options.seed = c.seed;
  options.checkpoint_every = c.checkpoint_every;
  auto volume = kvsim::build_aged_volume(options);
  if (c.ntfs)
    kvsim::grow_mft_among_files(*volume, c.seed, 12);
  else
    kvsim::add_fragmented_directories(*volume, c.seed, 4, 4);
  return volume;
}

std::string describe(int32_t kind, const aged_case& c) {
  return std::string(c.ntfs ? "NTFS" : "FAT32") + " kind " + std::to_string(kind) + " " + std::to_string(c.fill) +
         "% reuse " + std::to_string(c.checkpoint_every) + " seed " + std::to_string(c.seed);
}

void expect_sound(kvsim::Volume& volume, const jobtest::job_outcome& outcome, const std::string& where) {
  jobtest::expect_sound(volume, kLetter, outcome, where);
}

void run_matrix(int32_t kind) {
  const kvsim::MoveFault faults[] = {kvsim::MoveFault::refuse, kvsim::MoveFault::part_way, kvsim::MoveFault::landed,
                                     kvsim::MoveFault::other_writer};
  std::vector<aged_case> cases;
  for (int fill : {70, 97}) {
    cases.push_back({false, fill, 8, 2301});
    for (uint32_t reuse : {1u, 8u}) cases.push_back({true, fill, reuse, 2302});
  }
  for (const aged_case& c : cases) {
    for (int fault = -1; fault < 4; fault++) {
      auto volume = aged_volume(c, 2048);
      if (fault >= 0)
        for (uint64_t at : {3u, 30u})
          volume->inject({kvsim::Request::move, at, 2, STATUS_UNEXPECTED_IO_ERROR, u"", ~0ULL, faults[fault], 2});
      kvsim::Mount mount(kLetter, *volume);
      const jobtest::fragment_counts before = jobtest::fresh_analysis(kLetter);
      jobtest::job_outcome outcome = jobtest::run_job(kLetter, kind, JOB_FLAG_REPEAT);
      const std::string where = describe(kind, c) + " fault " + std::to_string(fault);
      expect_sound(*volume, outcome, where);
      if (kind == JK_DEFRAGMENT && fault < 0 && c.fill < 90) {
        EXPECT_LT(outcome.last.fragmented, before.files) << where;
      }
    }
  }
}

TEST(JobIntegrity, DefragmentationOnAgedVolumes) { run_matrix(JK_DEFRAGMENT); }
TEST(JobIntegrity, FullOptimizationOnAgedVolumes) { run_matrix(JK_FULL_OPTIMIZE); }
TEST(JobIntegrity, QuickOptimizationOnAgedVolumes) { run_matrix(JK_QUICK_OPTIMIZE); }
TEST(JobIntegrity, MftOptimizationOnAgedVolumes) { run_matrix(JK_MFT_OPTIMIZE); }

// A volume the optimisation has just put in order is left almost as it is by a second one of either
// kind: the files already in sorted order stay; what still moves on NTFS is the MFT, into room
// the first run found still held (15 clusters here).
TEST(JobIntegrity, ASecondOptimisationMovesAlmostNothing) {
  for (const aged_case& c : {aged_case{true, 70, 8, 2301}, aged_case{false, 70, 8, 2302}}) {
    for (int32_t kind : {JK_FULL_OPTIMIZE, JK_QUICK_OPTIMIZE}) {
      auto volume = aged_volume(c, 2048);
      kvsim::Mount mount(kLetter, *volume);
      jobtest::run_job(kLetter, kind, JOB_FLAG_REPEAT);
      const uint64_t first = volume->moved_clusters();
      jobtest::job_outcome second = jobtest::run_job(kLetter, kind, JOB_FLAG_REPEAT);
      const std::string where = describe(kind, c);
      second.moved_by_steps += first;  // the simulator counts both runs
      expect_sound(*volume, second, where);
      EXPECT_GT(first, 500u) << where;
      EXPECT_LE(volume->moved_clusters() - first, 16u) << where;
    }
  }
}

// A file of ten runs with two swapped one-cluster pieces between each two, lying right behind
// the MFT's first part and longer than half the volume. The MFT's in-place work does not set a
// whole run of it apart for the few clusters the MFT lacks (the file would then fit in no free
// region whole): the optimisations end with the file in one piece where it lies, moving little
// more than the swapped pieces, and the MFT job, which only defragments what made room for the
// MFT, leaves it as it was.
TEST(JobIntegrity, AFileOfSwappedPiecesBehindTheMftEndsWholeWhereItLies) {
  constexpr uint64_t kRuns = 10, kRun = 760;
  for (int32_t kind : jobtest::kMovingKinds) {
    kvsim::AgingOptions options;
    options.ntfs = true;
    options.fill_percent = 0;
    options.total_clusters = 16384;
    options.seed = 2307;
    auto volume = kvsim::build_aged_volume(options);
    ASSERT_TRUE(kvsim::add_file_of_runs_with_swapped_pieces(*volume, kRuns, kRun));
    kvsim::Mount mount(kLetter, *volume);
    jobtest::job_outcome outcome = jobtest::run_job(kLetter, kind, JOB_FLAG_REPEAT);
    const std::string where = "kind " + std::to_string(kind);
    expect_sound(*volume, outcome, where);
    uint64_t pieces = 0;
    for (const kvsim::EntryTruth& e : kvsim::mft_scan_truth(*volume, kLetter, true))
      if (e.name.rfind(u"swapped", 0) == 0) pieces = e.fragments;
    EXPECT_EQ(pieces, kind == JK_MFT_OPTIMIZE ? 1 + (kRuns - 1) * 3 : 1) << where;
    EXPECT_LT(volume->moved_clusters(), kRun) << where;
  }
}

kvsim::Volume* watched = nullptr;
uint64_t stop_at = 0;
int stop_at_request(void*) { return watched->move_requests() >= stop_at; }

// A stop at every tenth request of each kind.
TEST(JobIntegrity, StopSweep) {
  for (bool ntfs : {true, false}) {
    const aged_case c{ntfs, 90, 8, 2303};
    for (int32_t kind : jobtest::kMovingKinds) {
      uint64_t requests = 0;
      {
        auto volume = aged_volume(c, 1024);
        kvsim::Mount mount(kLetter, *volume);
        jobtest::run_job(kLetter, kind, JOB_FLAG_REPEAT);
        requests = volume->move_requests();
      }
      for (stop_at = 10; stop_at < requests; stop_at += 10) {
        auto volume = aged_volume(c, 1024);
        kvsim::Mount mount(kLetter, *volume);
        watched = volume.get();
        jobtest::job_outcome outcome = jobtest::run_job(kLetter, kind, JOB_FLAG_REPEAT, stop_at_request);
        const std::string where = describe(kind, c) + " stop at " + std::to_string(stop_at);
        expect_sound(*volume, outcome, where);
        EXPECT_EQ(volume->move_requests(), stop_at) << where;
      }
      RecordProperty(describe(kind, c) + " requests", static_cast<int>(requests));
    }
  }
}

TEST(JobIntegrity, DryRunsSendNoRequest) {
  jobtest::option dry(L"ZP_DRY_RUN", L"1");
  for (bool ntfs : {true, false}) {
    for (int32_t kind : jobtest::kMovingKinds) {
      auto volume = aged_volume({ntfs, 90, 8, 2304}, 1024);
      std::vector<uint64_t> tags(volume->config().total_clusters);
      for (uint64_t lcn = 0; lcn < tags.size(); lcn++) tags[lcn] = volume->tag_at(lcn);
      kvsim::Mount mount(kLetter, *volume);
      jobtest::job_outcome outcome = jobtest::run_job(kLetter, kind, JOB_FLAG_REPEAT);
      const std::string where = describe(kind, {ntfs, 90, 8, 2304});
      EXPECT_EQ(outcome.result, 0) << where;
      EXPECT_EQ(volume->move_requests(), 0u) << where;
      for (uint64_t lcn = 0; lcn < tags.size(); lcn++) ASSERT_EQ(volume->tag_at(lcn), tags[lcn]) << where << " " << lcn;
      EXPECT_EQ(kvsim::open_sim_handles(), 0u) << where;
    }
  }
}

// With every request refused each file is tried once, and once more in the second chance.
TEST(JobIntegrity, EveryRequestRefusedTriesEachFileOnceMore) {
  for (bool ntfs : {true, false}) {
    auto volume = aged_volume({ntfs, 70, 8, 2305}, 2048);
    volume->inject({kvsim::Request::move, 0, ~0ULL, STATUS_ACCESS_DENIED});
    kvsim::Mount mount(kLetter, *volume);
    jobtest::job_outcome outcome = jobtest::run_job(kLetter, JK_DEFRAGMENT, JOB_FLAG_REPEAT);
    std::map<std::string, int> tries;
    for (const std::string& line : outcome.trace)
      if (line.find("Defrag failure for ") != std::string::npos) tries[line]++;
    ASSERT_FALSE(tries.empty());
    int most = 0;
    for (const auto& [line, n] : tries) most = std::max(most, n);
    EXPECT_EQ(most, 2) << (ntfs ? "NTFS" : "FAT32");
    EXPECT_EQ(volume->moved_clusters(), 0u);
    expect_sound(*volume, outcome, ntfs ? "NTFS" : "FAT32");
  }
}

// The content check can fail: a file system that moves the wrong range is caught.
TEST(JobIntegrity, TheContentCheckCatchesAMoveOfTheWrongRange) {
  auto volume = jobtest::laid_out_volume(false, 1024, {{u"file.dat", {{100, 2}, {300, 2}}}});
  volume->inject({kvsim::Request::move, 0, ~0ULL, STATUS_UNEXPECTED_IO_ERROR, u"", ~0ULL, kvsim::MoveFault::wrong_range});
  kvsim::Mount mount(kLetter, *volume);
  jobtest::run_job(kLetter, JK_DEFRAGMENT, JOB_FLAG_REPEAT);
  EXPECT_GT(volume->move_requests(), 0u);
  EXPECT_NE(jobtest::content_problem(*volume), "");
}

// Hostile layouts, each for every moving kind: the job ends by itself, loses nothing, reports
// what a fresh analysis finds, and leaves no file in more pieces than it had.
TEST(JobIntegrity, AdversarialVolumes) {
  struct layout {
    const char* name;
    bool ntfs;
    int fill;
    void (*shape)(kvsim::Volume&);
  } layouts[] = {
      {"a file in 300 one-cluster pieces among small files", true, 40,
       [](kvsim::Volume& v) { kvsim::add_file_in_one_cluster_pieces(v, 300); }},
      {"free space only in one-cluster holes", true, 60,
       [](kvsim::Volume& v) { kvsim::leave_only_one_cluster_holes(v, 5); }},
      {"free space only in one-cluster holes", false, 60,
       [](kvsim::Volume& v) { kvsim::leave_only_one_cluster_holes(v, 5); }},
      {"an MFT in 200 pieces", true, 60, [](kvsim::Volume& v) { kvsim::grow_mft_among_files(v, 2306, 200); }},
      {"99 % full", true, 99, [](kvsim::Volume&) {}},
      {"99 % full", false, 99, [](kvsim::Volume&) {}},
  };
  for (const layout& l : layouts) {
    for (int32_t kind : jobtest::kMovingKinds) {
      kvsim::AgingOptions options;
      options.ntfs = l.ntfs;
      options.fill_percent = l.fill;
      options.total_clusters = 2048;
      options.largest_file = 16;
      options.seed = 2306;
      auto volume = kvsim::build_aged_volume(options);
      l.shape(*volume);
      kvsim::Mount mount(kLetter, *volume);
      std::map<std::u16string, uint64_t> pieces_before;
      for (const kvsim::EntryTruth& e : l.ntfs ? kvsim::mft_scan_truth(*volume, kLetter, true)
                                               : kvsim::tree_walk_truth(*volume, kLetter, true))
        pieces_before[e.path] = e.fragments;
      jobtest::job_outcome outcome = jobtest::run_job(kLetter, kind, JOB_FLAG_REPEAT);
      const std::string where = std::string(l.name) + (l.ntfs ? " NTFS" : " FAT32") + " kind " + std::to_string(kind);
      expect_sound(*volume, outcome, where);
      for (const kvsim::EntryTruth& e : l.ntfs ? kvsim::mft_scan_truth(*volume, kLetter, true)
                                               : kvsim::tree_walk_truth(*volume, kLetter, true))
        EXPECT_LE(e.fragments, pieces_before[e.path]) << where << " " << std::string(e.path.begin(), e.path.end());
    }
  }
}

}  // namespace
