#include "defrag/engine/in_place.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "defrag/engine/job_map.h"
#include "defrag/engine/job_pass.h"
#include "defrag/engine/job_test_support.h"
#include "defrag/engine/mft_optimization.h"
#include "defrag/native/filelist/nvx_filelist.h"
#include "defrag/native/nvx_ring.h"
#include "defrag/native/sim/sim_router.h"
#include "defrag/native/trace_capture_test_support.h"

namespace {

using jobtest::file_layout;
using runs = std::vector<kvsim::Run>;
constexpr char kLetter = 'W';

TEST(InPlace, AdvanceVcnFollowsTheExtentsOverGaps) {
  wchar_t path[] = L"\\??\\W:\\file.dat";
  nvx_filelist_entry file{};
  file.path = path;
  ASSERT_TRUE(append_extent(&file.disposition, 0, 500, 3));
  ASSERT_TRUE(append_extent(&file.disposition, 10, 900, 4));
  struct row {
    uint64_t vcn, count, reached;
  } rows[] = {
      {0, 5, 12}, {0, 3, 10},  // exactly at an extent's end: the next extent's VCN
      {0, 0, 0},  {11, 2, 13}, {0, 7, 14},  // the end of the last extent
      {0, 8, 0},               // beyond the data
      {5, 1, 0},               // from a VCN in no extent
  };
  for (const row& r : rows) EXPECT_EQ(advance_vcn(&file, r.vcn, r.count), r.reached) << r.vcn << "+" << r.count;
  nvx_ring_destroy(&file.disposition.blockmap);
}

// A FAT directory of 2 clusters at 100 whose other part lies at 500.
TEST(InPlace, DirectoriesComeTogetherBehindTheirFirstPart) {
  struct row {
    const char* name;
    uint64_t tail;             // clusters of the part at 500
    bool obstacle;             // a 3-cluster file right behind the first part
    bool one_piece;            // the directory has one fragment only
    int result;
  } rows[] = {
      {"free room behind", 3, false, false, 1},
      {"a file in the way", 3, true, false, 1},
      {"one fragment", 0, false, true, 0},
  };
  for (const row& r : rows) {
    std::vector<file_layout> files;
    files.push_back({u"folder", r.one_piece ? runs{{100, 2}} : runs{{100, 2}, {500, r.tail}}, true});
    if (r.obstacle) files.push_back({u"obstacle.dat", {{102, 3}}});
    auto volume = jobtest::laid_out_volume(false, 4096, files);
    kvsim::Mount mount(kLetter, *volume);
    jobtest::analysed_job a(kLetter, JK_FULL_OPTIMIZE);
    ASSERT_EQ(open_volume_for_moves(&a.job), 0);
    nvx_filelist_entry* folder = a.file(L"folder");
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(defragment_file_in_place(folder, &a.job), r.result) << r.name;
    uint64_t clusters = r.one_piece ? 2 : 2 + r.tail;
    EXPECT_EQ(jobtest::runs_of(*volume, jobtest::kFirstFile), (runs{{100, clusters}})) << r.name;
    if (r.obstacle) {
      // Moved to the volume's end, and marked for the MFT job's final pass.
      EXPECT_EQ(jobtest::runs_of(*volume, jobtest::kFirstFile + 1), (runs{{4093, 3}}));
      EXPECT_TRUE(a.file(L"obstacle.dat")->engine_flags & EF_DISPLACED);
    }
    EXPECT_EQ(jobtest::content_problem(*volume), "") << r.name;
  }
}

// The destination right behind the first part proves to be in use (clusters a move freed wait
// for the file system): a piece further on would not continue the part in place, so the work
// ends, says why, and the file stays as it was and a candidate for later moves.
TEST(InPlace, ADestinationStillInUseEndsTheWorkWithTheFileAsItWas) {
  auto volume = jobtest::laid_out_volume(false, 4096, {{u"folder", {{100, 2}, {500, 3}}, true}});
  volume->inject({kvsim::Request::move, 0, ~0ULL, STATUS_ALREADY_COMMITTED});
  kvsim::Mount mount(kLetter, *volume);
  jobtest::analysed_job a(kLetter, JK_FULL_OPTIMIZE);
  ASSERT_EQ(open_volume_for_moves(&a.job), 0);
  nvx_filelist_entry* folder = a.file(L"folder");
  ASSERT_NE(folder, nullptr);
  TraceCapture trace;
  EXPECT_EQ(defragment_file_in_place(folder, &a.job), -1);
  EXPECT_TRUE(trace.contains("behind the part of \\??\\W:\\folder in place are still in use"));
  EXPECT_FALSE(folder->engine_flags & EF_MOVING_FAILED);
  EXPECT_EQ(volume->refused_requests(), 1u);
  EXPECT_EQ(jobtest::runs_of(*volume, jobtest::kFirstFile), (runs{{100, 2}, {500, 3}}));
}

kvsim::Volume* watched = nullptr;
int stop_after_first_request(job_context*) { return watched->move_requests() >= 1; }

// A directory in three 1-cluster parts with room for one cluster behind the first: the first
// round brings one part; a stop then leaves the other where it is.
TEST(InPlace, OnlyDirectoriesBroughtWholeCountAsOptimized) {
  struct row {
    termination_check_fn stop;
    const char* count;
  } rows[] = {{stop_after_first_request, "optimize_directories: 0 directories optimized"},
              {jobtest::never_stop, "optimize_directories: 1 directories optimized"}};
  for (const row& r : rows) {
    auto volume = jobtest::laid_out_volume(false, 1024, {
        {u"folder", {{100, 1}, {300, 1}, {500, 1}}, true},
        {u"wall.dat", {{102, 98}}, false, kvsim::kRootRecord, STATUS_SHARING_VIOLATION},
    });
    kvsim::Mount mount(kLetter, *volume);
    jobtest::analysed_job a(kLetter, JK_FULL_OPTIMIZE);
    watched = volume.get();
    a.job.termination_check.store(r.stop);
    TraceCapture trace;
    EXPECT_EQ(optimize_directories(&a.job), 0);
    EXPECT_TRUE(trace.contains(r.count)) << r.count;
    EXPECT_EQ(a.job.opened_volume, nullptr);
    EXPECT_EQ(jobtest::content_problem(*volume), "");
  }
}

TEST(MftOptimization, OnFat32TheJobSaysSoShowsNoProgressAndSucceeds) {
  auto volume = jobtest::laid_out_volume(false, 1024, {{u"file.dat", {{100, 2}, {300, 2}}}});
  kvsim::Mount mount(kLetter, *volume);
  jobtest::job_outcome outcome = jobtest::run_job(kLetter, JK_MFT_OPTIMIZE);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_TRUE(has_line(outcome.trace, "ERROR: optimize_mft: MFT can be optimized on NTFS disks only"));
  EXPECT_EQ(outcome.last.percentage, 0.0);
  EXPECT_EQ(outcome.last.current_operation, OP_OPTIMIZATION);
  EXPECT_EQ(volume->move_requests(), 0u);
}

// With 32 KiB clusters the MFT's first 16 clusters hold every record: one fragment.
TEST(MftOptimization, AnMftInOneFragmentMovesNothingNotEvenFragmentedFiles) {
  auto volume = jobtest::laid_out_volume(true, 4096, {{u"file.dat", {{100, 2}, {300, 2}}}}, 64);
  kvsim::Mount mount(kLetter, *volume);
  jobtest::job_outcome outcome = jobtest::run_job(kLetter, JK_MFT_OPTIMIZE);
  EXPECT_EQ(outcome.result, 0);
  int parts = 0;
  for (const std::string& line : outcome.trace) parts += line.find("list_mft_blocks: mft part #") != std::string::npos;
  EXPECT_EQ(parts, 2);  // one part in the initial map, one in the final
  EXPECT_EQ(volume->move_requests(), 0u);
  EXPECT_EQ(jobtest::runs_of(*volume, jobtest::kFirstFile), (runs{{100, 2}, {300, 2}}));
}

// An MFT in 1,000 pieces: its first 16 clusters, 129 clusters behind its bitmap, then 998
// single clusters every other cluster from 2002 on, with a file of one cluster in every second
// gap. The room behind its second part is taken by the file system when the first piece comes
// (delayed reuse, records laid out anew): the job ends by itself, says why, leaves the volume
// sound with its report true, and the MFT in no more pieces than before.
TEST(MftOptimization, AnMftOfAThousandFragmentsIsNeverMadeWorse) {
  std::vector<file_layout> files;
  for (uint64_t i = 1; i < 1000; i += 2) {
    const std::string name = "f" + std::to_string(i) + ".dat";
    files.push_back({std::u16string(name.begin(), name.end()), {{2001 + 2 * i, 1}}});
  }
  auto volume = jobtest::laid_out_volume(true, 8192, files);
  const std::vector<kvsim::Run>& mft = volume->file(kvsim::kMftRecord).streams[0].runs;
  ASSERT_EQ(mft.back(), (kvsim::Run{33, 129}));  // grown to hold the files' records
  for (uint64_t i = 1; i < 999; i++) ASSERT_TRUE(volume->append_run(kvsim::kMftRecord, 0, 2000 + 2 * i, 1));
  kvsim::Stream& data = volume->file(kvsim::kMftRecord).streams[0];
  data.data_size = data.clusters_in_map() * volume->bytes_per_cluster();
  volume->replan_file(kvsim::kMftRecord);
  ASSERT_EQ(mft.size(), 1000u);
  kvsim::Mount mount(kLetter, *volume);
  ASSERT_GE(jobtest::fresh_analysis(kLetter).fragments, 1000u);
  jobtest::job_outcome outcome = jobtest::run_job(kLetter, JK_MFT_OPTIMIZE);
  jobtest::expect_sound(*volume, kLetter, outcome, "MFT of 1,000 fragments");
  EXPECT_LE(mft.size(), 1000u);
  EXPECT_TRUE(has_line(outcome.trace, "in place are still in use: it stays as it is") ||
              has_line(outcome.trace, "no free room continues the part of"));
}

TEST(MftOptimization, NoMftFoundStillClosesTheVolume) {
  auto volume = jobtest::laid_out_volume(true, 4096, {{u"file.dat", {{100, 2}}}});
  kvsim::Mount mount(kLetter, *volume);
  jobtest::analysed_job a(kLetter, JK_MFT_OPTIMIZE);
  nvx_filelist_entry* mft = jobtest::find_entry(a.job, [&](nvx_filelist_entry* e) { return file_is_mft(e, &a.job); });
  ASSERT_NE(mft, nullptr);
  mft->engine_flags = (mft->engine_flags & ~EF_IS_MFT) | EF_NOT_MFT;
  const size_t handles = kvsim::open_sim_handles();
  TraceCapture trace;
  EXPECT_EQ(optimize_mft_routine(&a.job), -1);
  EXPECT_TRUE(trace.contains("ERROR: optimize_mft_routine: cannot find $mft file"));
  EXPECT_EQ(a.job.opened_volume, nullptr);
  EXPECT_EQ(kvsim::open_sim_handles(), handles);
}

}  // namespace
