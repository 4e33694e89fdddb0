/*
 * Compares what the analysis reports with the simulator's own account of the same volume. The
 * fixture replaces the analyse step in the shared step table with analyse_and_keep, which runs the
 * real analysis inside a whole job and copies its results to the global `taken`.
 * check_against_truth starts such a job, then derives the expected counts, order and cell colours
 * from the truth lists and compares them with that copy. The last test goes round the step table
 * and calls run_analysis on jobs it builds and frees itself.
 */
#include "defrag/engine/analysis.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "defrag/engine/defrag_engine.h"
#include "defrag/engine/file_checks.h"
#include "defrag/engine/job_map.h"
#include "defrag/engine/job_options.h"
#include "defrag/engine/job_steps.h"
#include "defrag/engine/rb_tree.h"
#include "defrag/native/nvx_memory.h"
#include "defrag/native/nvx_ring.h"
#include "defrag/native/nvx_startup.h"
#include "defrag/native/sim/sim_builder.h"
#include "defrag/native/sim/sim_router.h"
#include "defrag/native/sim/sim_truth.h"
#include "defrag/native/trace_capture_test_support.h"
#include "testing/support/test_paths.h"

namespace {

constexpr char kLetter = 'Q';

// What a finished analysis left in its job, read inside the step before the job frees it.
struct snapshot {
  int result = 0;
  job_progress progress{};
  uint32_t tiny = 0, small = 0, average = 0, big = 0, huge = 0, giant = 0;
  std::vector<std::u16string> fragmented_order;
  std::vector<uint8_t> cells;
  // The checks expect is_fat to be 0 or 1, so a snapshot that was never filled fails on the -1.
  int32_t fs_type = -1, is_fat = -1;
  uint64_t zone_start = 0, zone_length = 0;
};
// The step receives nothing but the job, so its results reach the test through this global.
snapshot taken;

int analyse_and_keep(job_context* job) {
  // Starting from an empty snapshot keeps the order, cells and zone of an earlier run from showing
  // up when this one ends early.
  taken = snapshot();
  taken.result = run_analysis(job);
  const live_progress& p = job->progress;
  taken.progress.files = p.files;
  taken.progress.directories = p.directories;
  taken.progress.compressed = p.compressed;
  taken.progress.fragmented = p.fragmented;
  taken.progress.fragments = p.fragments;
  taken.progress.bad_fragments = p.bad_fragments;
  taken.tiny = job->tiny_files;
  taken.small = job->small_files;
  taken.average = job->average_files;
  taken.big = job->big_files;
  taken.huge = job->huge_files;
  taken.giant = job->giant_files;
  taken.fs_type = job->fs_type;
  taken.is_fat = job->is_fat;
  taken.zone_start = job->mft_zone_start;
  taken.zone_length = job->mft_zone_length;
  // An analysis that stops early may leave no tree. The paths are copied as strings because the
  // entries do not outlive the job.
  if (job->fragmented_files_list) {
    rb_cursor cursor{job->fragmented_files_list, nullptr};
    for (void* item = rb_cursor_next(&cursor); item; item = rb_cursor_next(&cursor)) {
      const wchar_t* path = static_cast<nvx_filelist_entry*>(item)->path;
      taken.fragmented_order.emplace_back(path, path + wcslen(path));
    }
  }
  if (job->progress.cluster_map) {
    // The map is filled before it is copied, so the copied bytes show the state at the end of the
    // analysis.
    fill_cluster_map(job);
    taken.cells.assign(job->progress.cluster_map, job->progress.cluster_map + job->progress.cluster_map_size);
  }
  // Passing the result on lets the job continue just as it would after the real step.
  return taken.result;
}

std::u16string folded(std::u16string s) {
  for (auto& c : s) c = static_cast<char16_t>(std::towupper(c));
  return s;
}

bool is_mft_entry(const kvsim::EntryTruth& e) { return e.path.size() == 11 && folded(e.name).find(u"$MFT") != std::u16string::npos; }

class Analysis : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(nvx_init(), 0);
    std::string scratch = kvtest::scratch_dir();
    SetEnvironmentVariableW(L"ZP_INSTALL_DIR", std::wstring(scratch.begin(), scratch.end()).c_str());
    SetEnvironmentVariableW(L"ZP_DISABLE_REPORTS", L"1");
    // The table is shared by the whole process, so it is saved before the change and put back in
    // TearDown; otherwise later tests would run with the replaced step.
    saved = job_steps();
    job_steps().analyze = analyse_and_keep;
  }
  void TearDown() override {
    job_steps() = saved;
    SetEnvironmentVariableW(L"ZP_INSTALL_DIR", nullptr);
    SetEnvironmentVariableW(L"ZP_DISABLE_REPORTS", nullptr);
  }
  job_step_table saved;
};

// The analysis of a built volume against the simulator's truth: counts, size classes, the
// order of the fragmented files and the colour of every cluster (one cell a cluster).
void check_against_truth(kvsim::Volume& volume, bool ntfs) {
  // A paging file that cannot be opened: on NTFS a true detection, painted as system space.
  uint64_t pagefile = volume.next_free_id();
  volume.add_file(pagefile, kvsim::kRootRecord, u"pagefile.sys", false);
  volume.file(pagefile).streams.push_back(kvsim::Stream());
  // One run of three clusters makes the file unfragmented, so its system colour can come only from
  // the failed open and not from its layout.
  volume.append_run(pagefile, 0, volume.find_free(3, 0), 3);
  volume.file(pagefile).streams[0].data_size = 3 * volume.bytes_per_cluster();
  volume.file(pagefile).open_status = STATUS_SHARING_VIOLATION;
  volume.replan_file(pagefile);

  // `all` supplies the file, directory, compressed and size class counts; `kept` supplies the
  // fragment totals, the order and the colours. Swapping them would mix up what is counted with
  // what is kept in the list.
  std::vector<kvsim::EntryTruth> all, kept;
  {
    kvsim::Mount mount(kLetter, volume);
    all = ntfs ? kvsim::mft_scan_truth(volume, kLetter, false) : kvsim::tree_walk_truth(volume, kLetter, false);
    kept = ntfs ? kvsim::mft_scan_truth(volume, kLetter, true) : kvsim::tree_walk_truth(volume, kLetter, true);
    TraceCapture trace;
    // With as many cells as clusters each cell covers exactly one cluster and none is unused, so
    // cell i can be compared with cluster i below.
    int32_t cells = static_cast<int32_t>(volume.config().total_clusters);
    ASSERT_EQ(defrag_run_job(kLetter, JK_ANALYZE, 0, cells), 0);
    // The tree walk cannot read the map of a file it cannot open, so only the MFT scan finds it.
    EXPECT_EQ(trace.contains("INFO:  redraw_well_known_locked_files: true detection:  \\??\\Q:\\pagefile.sys"), ntfs);
    EXPECT_EQ(trace.contains("FAT directories cannot be moved entirely"), !ntfs);
  }
  ASSERT_EQ(taken.result, 0);
  EXPECT_EQ(taken.fs_type, ntfs ? FS_NTFS : FS_FAT32);
  EXPECT_EQ(taken.is_fat, ntfs ? 0 : 1);

  uint64_t bpc = volume.bytes_per_cluster();
  uint32_t directories = 0, compressed = 0, classes[6] = {};
  for (const auto& e : all) {
    directories += (e.attributes & 0x10) != 0;
    compressed += (e.attributes & 0x800) != 0;
    // The size is that of the allocated clusters, not of the data, so a file without clusters
    // counts as tiny.
    uint64_t bytes = e.clusters * bpc;
    // The lower bounds are 128 MB, 16 MB, 1 MB, 100 KB, 10 KB and 0, largest first, and the first
    // one reached wins. 30 clusters of 4096 bytes are 122880 bytes, which passes 0x19000 (102400)
    // and lands in class 3, average. The final 0 gives every file a class.
    const uint64_t floors[] = {0x8000000, 0x1000000, 0x100000, 0x19000, 0x2800, 0};
    for (int c = 0; c < 6; c++)
      if (bytes >= floors[c]) {
        classes[c]++;
        break;
      }
  }
  EXPECT_EQ(taken.progress.files, all.size());
  EXPECT_EQ(taken.progress.directories, directories);
  EXPECT_EQ(taken.progress.compressed, compressed);
  EXPECT_EQ(taken.giant, classes[0]);
  EXPECT_EQ(taken.huge, classes[1]);
  EXPECT_EQ(taken.big, classes[2]);
  EXPECT_EQ(taken.average, classes[3]);
  EXPECT_EQ(taken.small, classes[4]);
  EXPECT_EQ(taken.tiny, classes[5]);

  uint64_t fragments = 0, bad = 0;
  std::vector<const kvsim::EntryTruth*> fragmented;
  // A file that is not fragmented adds one to the total even when it has no extents, and nothing
  // to the bad ones. Files with 1, 3 and 0 fragments give 5 fragments, 3 of them bad.
  for (const auto& e : kept) {
    if (e.fragments > 1) {
      fragmented.push_back(&e);
      fragments += e.fragments;
      bad += e.fragments;
    } else {
      fragments++;
    }
  }
  // With only a handful of fragmented files the order check below would prove little.
  ASSERT_GT(fragmented.size(), 10u);
  EXPECT_EQ(taken.progress.fragmented, fragmented.size());
  EXPECT_EQ(taken.progress.fragments, fragments);
  EXPECT_EQ(taken.progress.bad_fragments, bad);
  // Most fragments first, ties by path without regard to case. Paths equal but for case may come
  // in either order, since the comparison below folds them too.
  std::stable_sort(fragmented.begin(), fragmented.end(), [](const auto* a, const auto* b) {
    if (a->fragments != b->fragments) return a->fragments > b->fragments;
    return folded(a->path) < folded(b->path);
  });
  std::vector<std::u16string> order;
  for (const auto* e : fragmented) order.push_back(e->path);
  std::vector<std::u16string> seen = taken.fragmented_order;
  // The loop below indexes both lists by one counter, so unequal sizes must end the test here.
  ASSERT_EQ(seen.size(), order.size());
  for (size_t i = 0; i < order.size(); i++) EXPECT_EQ(folded(seen[i]), folded(order[i])) << i;

  // Every cluster's colour.
  uint64_t total = volume.config().total_clusters;
  // The picture is built in layers, each overwriting the last: system space everywhere, then free
  // clusters, then the kept files. Used clusters that belong to no kept file therefore stay system
  // space.
  std::vector<uint8_t> expected(total, CELL_SYSTEM);
  for (uint64_t lcn = 0; lcn < total; lcn++)
    if (volume.cluster_free(lcn)) expected[lcn] = CELL_FREE;
  for (const auto& e : kept) {
    // Fragmentation outranks the directory attribute, which outranks compression: a fragmented
    // directory is expected as fragmented. The two lines after this override the choice for the
    // MFT and the paging file.
    uint8_t colour = e.fragments > 1 ? CELL_FRAGMENTED
                     : (e.attributes & 0x10) ? CELL_DIRECTORY
                     : (e.attributes & 0x800) ? CELL_COMPRESSED
                                               : CELL_UNFRAGMENTED;
    if (ntfs && is_mft_entry(e)) colour = CELL_MFT;
    if (e.name == u"pagefile.sys") colour = CELL_SYSTEM;
    for (const auto& x : e.extents)
      for (uint64_t i = 0; i < x.length; i++) expected[x.lcn + i] = colour;
  }
  if (ntfs) {
    EXPECT_EQ(taken.zone_start, volume.config().mft_zone_start);
    // The configured zone end is the last cluster inside the zone, hence the 1: a zone from 100 to
    // 199 is 100 clusters long.
    EXPECT_EQ(taken.zone_length, volume.config().mft_zone_end - volume.config().mft_zone_start + 1);
    for (uint64_t lcn = taken.zone_start; lcn < taken.zone_start + taken.zone_length; lcn++)
      if (expected[lcn] == CELL_FREE) expected[lcn] = CELL_MFT_ZONE;  // used clusters show their file
  }
  ASSERT_EQ(taken.cells.size(), total);
  size_t wrong = 0;
  // The counter rises on every mismatch but only the first five are printed, so a badly wrong map
  // does not flood the log.
  for (uint64_t lcn = 0; lcn < total; lcn++)
    if (taken.cells[lcn] != expected[lcn] && wrong++ < 5)
      ADD_FAILURE() << "cluster " << lcn << ": " << int(taken.cells[lcn]) << " instead of " << int(expected[lcn]);
  EXPECT_EQ(wrong, 0u);
}

TEST_F(Analysis, BuiltNtfsVolumeEqualsTheTruth) {
  kvsim::BuildOptions o;
  o.files = 1500;
  o.seed = 11;
  auto volume = kvsim::build_volume(o);
  check_against_truth(*volume, true);
}

TEST_F(Analysis, BuiltFat32VolumeEqualsTheTruth) {
  kvsim::BuildOptions o;
  o.files = 1500;
  o.seed = 12;
  o.ntfs = false;
  auto volume = kvsim::build_volume(o);
  check_against_truth(*volume, false);
}

// Names in one folder that differ only by case are each listed, opened and painted as their own
// file.
TEST_F(Analysis, AgedNtfsVolumeWithCaseTwinsEqualsTheTruth) {
  kvsim::AgingOptions o;
  o.seed = 5;
  o.case_twins = 20;
  auto volume = kvsim::build_aged_volume(o);
  size_t twins = 0;
  // Name space 0 is NTFS's POSIX one, where names may differ by case alone. Counting its upper
  // case names shows that the builder made such files; without them the comparison could pass
  // without testing case at all.
  for (const auto& [id, f] : volume->files())
    twins += f.links[0].name_space == 0 && kvsim::upper_case(f.links[0].name) == f.links[0].name;
  ASSERT_GT(twins, 20u);
  check_against_truth(*volume, true);
}

// Small files on a volume aged to 97 % full: the MFT grew among them as they were made, so the
// scan finds every one of them.
TEST_F(Analysis, NearlyFullAgedNtfsVolumeKeepsEveryFileInItsMft) {
  kvsim::AgingOptions o;
  o.seed = 7;
  o.largest_file = 8;
  auto volume = kvsim::build_aged_volume(o);
  // The share is computed by multiplying first, so integer division loses less than one cluster:
  // of 1000 clusters at least 970 must be in use.
  EXPECT_GE(volume->config().total_clusters - volume->free_clusters(), o.total_clusters * 97 / 100);
  const kvsim::Stream& mft = volume->file(kvsim::kMftRecord).streams[0];
  // The data size divided by the record size is the number of records the MFT has room for; at
  // 1024 bytes a record, 1 MB holds 1024. It must cover every record, or some files would lie
  // outside what the scan reads.
  EXPECT_GE(mft.data_size / volume->config().record_size, volume->record_count());
  check_against_truth(*volume, true);
}

// Volumes the analysis refuses or reads only in part.
TEST_F(Analysis, VolumesThatEndTheAnalysis) {
  // Each row pairs a volume with the result and one trace line expected of it. The two UDF rows
  // differ only in the job kind, which alone turns 0 into DEFRAG_UDF.
  struct row {
    const char* name;
    const char* fs;
    uint64_t clusters;
    bool dirty;
    int32_t kind;
    int result;
    const char* line;
  } rows[] = {
      {"dirty", "NTFS", 4096, true, JK_ANALYZE, DEFRAG_DIRTY, "analysis of Q: started"},
      {"no clusters", "FAT32", 0, false, JK_ANALYZE, -1, "wrong volume geometry detected"},
      {"UDF analysed", "UDF", 4096, false, JK_ANALYZE, 0, "UDF partition detected"},
      {"UDF defragmented", "UDF", 4096, false, JK_DEFRAGMENT, DEFRAG_UDF, "cannot defragment/optimize UDF volumes,"},
      {"unknown file system", "XFS", 4096, false, JK_ANALYZE, 0, "file system type is not recognized"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    kvsim::VolumeConfig config;
    config.fs_name = r.fs;
    config.total_clusters = r.clusters;
    config.dirty = r.dirty;
    kvsim::Volume volume(config);
    // The run at cluster 100 needs clusters to lie on, so the volume without any gets no file.
    if (r.clusters) {
      volume.add_file(64, kvsim::kRootRecord, u"a.dat", false).streams.push_back(kvsim::Stream());
      volume.append_run(64, 0, 100, 2);
    }
    volume.finalize();
    kvsim::Mount mount(kLetter, volume);
    TraceCapture trace;
    job_context job{};
    job.volume_letter = kLetter;
    job.job_kind = r.kind;
    job.termination_check.store([](job_context*) { return 0; });
    get_options(&job);
    EXPECT_EQ(run_analysis(&job), r.result);
    EXPECT_TRUE(trace.contains(r.line));
    // The file system type is checked only where the analysis succeeded. The std::string makes
    // this a comparison of text and not of pointers.
    if (r.result == 0) { EXPECT_EQ(job.fs_type, std::string(r.fs) == "UDF" ? FS_UDF : FS_UNKNOWN); }
    // Rows that stop early go through the same cleanup, with whatever the analysis had set by
    // then.
    rb_free_tree(job.fragmented_files_list, nullptr);
    nvx_free_filelist(job.filelist);
    nvx_ring_destroy(&job.free_regions);
    free_job_settings(&job);
  }
}

}  // namespace
