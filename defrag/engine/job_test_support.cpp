/*
 * Lays out simulated volumes, runs the engine on them and holds its figures against the
 * simulator's. A test builds a volume, then analyses it through an analysed_job to call single
 * steps, or has run_job drive a complete job and gather its last progress record and trace.
 * expect_sound compares that outcome with the volume, a fresh analysis and the simulator's model.
 * The progress callback reaches the outcome through one file-level pointer, so jobs must run one
 * at a time.
 */
#include "defrag/engine/job_test_support.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cwchar>

#include "defrag/engine/analysis.h"
#include "defrag/engine/defrag_engine.h"
#include "defrag/engine/file_blocks.h"
#include "defrag/engine/job_options.h"
#include "defrag/engine/job_pass.h"
#include "defrag/engine/rb_tree.h"
#include "defrag/native/nvx_memory.h"
#include "defrag/native/nvx_ring.h"
#include "defrag/native/nvx_startup.h"
#include "defrag/native/sim/sim_builder.h"
#include "defrag/native/sim/sim_router.h"
#include "defrag/native/sim/sim_truth.h"
#include "defrag/native/trace_capture_test_support.h"

namespace jobtest {

int never_stop(job_context*) { return 0; }

namespace {

// The block tree and the tree of fragmented files are built over entries of the file list, so both
// go before the list itself.
void free_analysis(job_context& job) {
  destroy_file_blocks_tree(&job);
  rb_free_tree(job.fragmented_files_list, nullptr);
  job.fragmented_files_list = nullptr;
  nvx_free_filelist(job.filelist);
  job.filelist = nullptr;
  nvx_ring_destroy(&job.free_regions);
  free_job_settings(&job);
}

// Every test of the moving steps runs with freed engine memory poisoned and held back.
struct quarantine_environment : testing::Environment {
  void SetUp() override {
    ASSERT_EQ(nvx_init(), 0);
    nvx_quarantine_freed_blocks(1 << 16);
  }
};
// Registered while statics are initialised, ahead of the test run; googletest owns the object and
// deletes it.
[[maybe_unused]] testing::Environment* const quarantine = testing::AddGlobalTestEnvironment(new quarantine_environment);

// The outcome of the run_job in progress. keep_publication uses it unchecked, so it is set before
// the callback is installed and cleared after the callback is removed.
job_outcome* running = nullptr;
void keep_publication(job_progress* progress, void*) {
  // Each record overwrites the one before, which leaves the final publication. The copy is
  // shallow: cluster_map is the pointer, not the cells.
  running->last = *progress;
  running->publications++;
}

}  // namespace

std::unique_ptr<kvsim::Volume> laid_out_volume(bool ntfs, uint64_t total, const std::vector<file_layout>& files,
                                               uint32_t sectors_per_cluster) {
  kvsim::VolumeConfig config;
  config.fs_name = ntfs ? "NTFS" : "FAT32";
  config.total_clusters = total;
  config.sectors_per_cluster = sectors_per_cluster;
  config.mft_zone_start = 16;
  auto volume = std::make_unique<kvsim::Volume>(config);
  kvsim::Volume& v = *volume;
  if (ntfs) {
    kvsim::add_ntfs_metafiles(v);
  } else {
    // Outside NTFS the root directory gets an index of its own at LCN 2 and 3, so laid-out files
    // must keep off these two clusters.
    kvsim::Stream index;
    index.type = 0xA0;
    index.name = u"$I30";
    v.file(kvsim::kRootRecord).streams.push_back(index);
    v.append_run(kvsim::kRootRecord, 0, 2, 2);
    v.file(kvsim::kRootRecord).streams[0].data_size = 2 * v.bytes_per_cluster();
  }
  uint64_t id = kFirstFile;
  for (const file_layout& f : files) {
    kvsim::File& file = v.add_file(id, f.parent, f.name, f.directory);
    file.open_status = f.open_status;
    kvsim::Stream stream;
    if (f.directory) {
      stream.type = 0xA0;
      stream.name = u"$I30";
    }
    file.streams.push_back(stream);
    // The runs go to the stream just added, the last one, which is where runs_of looks for them.
    const size_t index = file.streams.size() - 1;
    for (const kvsim::Run& r : f.runs) {
      if (r.lcn == kvsim::kNoLcn)
        v.append_hole(id, index, r.length);
      else
        v.append_run(id, index, r.lcn, r.length);
    }
    file.streams[index].data_size = file.streams[index].clusters_in_map() * v.bytes_per_cluster();
    id++;
  }
  v.finalize();
  return volume;
}

analysed_job::analysed_job(char letter, int32_t kind, uint32_t job_flags) {
  EXPECT_EQ(nvx_init(), 0);
  job.volume_letter = letter;
  job.job_kind = kind;
  job.win_version = 61;
  job.termination_check.store(never_stop);
  get_options(&job);
  // Set after get_options, so the argument replaces whatever flags the options left.
  job.settings.job_flags = job_flags;
  if (kind != JK_ANALYZE && kind != JK_DEFRAGMENT) create_file_blocks_tree(&job);
  EXPECT_EQ(run_analysis(&job), 0);
}

analysed_job::~analysed_job() {
  close_volume_for_moves(&job);
  free_analysis(job);
}

// Compares the bare name, case included, and skips entries without one; of equal names in
// different directories the first in the list wins.
nvx_filelist_entry* analysed_job::file(const wchar_t* name) {
  return find_entry(job, [&](nvx_filelist_entry* e) { return e->name && std::wcscmp(e->name, name) == 0; });
}

job_outcome run_job(char letter, int32_t kind, uint32_t job_flags, stop_callback_fn stop) {
  EXPECT_EQ(nvx_init(), 0);
  job_outcome outcome;
  option reports(L"ZP_DISABLE_REPORTS", L"1");
  TraceCapture capture;
  running = &outcome;
  set_job_callbacks(keep_publication, stop);
  outcome.result = defrag_run_job(letter, kind, job_flags, 0);
  set_job_callbacks(nullptr, nullptr);
  running = nullptr;
  outcome.trace = capture.lines();
  // Each step's summary: "<step>: N clusters moved"; a defragmentation pass repeats it for the
  // files defragmented entirely and partially, which are already in its first line.
  std::string previous;
  for (const std::string& line : outcome.trace) {
    size_t at = line.find(" clusters moved");
    size_t colon = line.rfind(": ", at);
    // Only lines ending in the phrase count. In "a: 12 clusters moved" the phrase starts at 5 and
    // the colon is at 1, so the 2 characters from 3 on, "12", are added.
    if (at != std::string::npos && colon != std::string::npos && line.compare(at, std::string::npos, " clusters moved") == 0) {
      bool repeat = previous.find("files defragmented ") != std::string::npos;
      if (!repeat) outcome.moved_by_steps += std::stoull(line.substr(colon + 2, at - colon - 2));
    }
    // Kept for every line, matching or not, because a repeat is recognised by the line directly
    // before it.
    previous = line;
  }
  return outcome;
}

fragment_counts fresh_analysis(char letter) {
  EXPECT_EQ(nvx_init(), 0);
  job_context job{};
  job.volume_letter = letter;
  job.job_kind = JK_ANALYZE;
  job.win_version = 61;
  job.termination_check.store(never_stop);
  get_options(&job);
  EXPECT_EQ(run_analysis(&job), 0);
  fragment_counts counts{job.progress.fragmented.load(), job.progress.bad_fragments.load()};
  free_analysis(job);
  return counts;
}

fragment_counts simulator_truth(kvsim::Volume& volume, char letter) {
  std::vector<kvsim::EntryTruth> truth = volume.is_ntfs() ? kvsim::mft_scan_truth(volume, letter, true)
                                                          : kvsim::tree_walk_truth(volume, letter, true);
  // Contiguous files add nothing: entries of 1, 3 and 2 fragments give 2 files and 5 fragments,
  // the same kind of sum that a job keeps in bad_fragments.
  fragment_counts counts;
  for (const kvsim::EntryTruth& e : truth)
    if (e.fragments > 1) counts.files++, counts.fragments += e.fragments;
  return counts;
}

void expect_sound(kvsim::Volume& volume, char letter, const job_outcome& outcome, const std::string& where) {
  EXPECT_EQ(outcome.result, 0) << where;
  EXPECT_EQ(content_problem(volume), "") << where;
  EXPECT_EQ(outcome.moved_by_steps, volume.moved_clusters()) << where;
  // The job knew only the files it scanned: what another writer made meanwhile goes first.
  if (volume.has_file(kvsim::Volume::kOtherWriter)) volume.remove(u"\\other writer.tmp");
  fragment_counts fresh = fresh_analysis(letter);
  EXPECT_EQ(outcome.last.fragmented, fresh.files) << where;
  EXPECT_EQ(outcome.last.bad_fragments, fresh.fragments) << where;
  EXPECT_TRUE(fresh == simulator_truth(volume, letter)) << where;
  EXPECT_EQ(kvsim::open_sim_handles(), 0u) << where;
}

std::string content_problem(kvsim::Volume& volume) {
  if (!volume.integrity_problem().empty()) return volume.integrity_problem();
  std::string problem;
  return volume.clusters_consistent(&problem) ? "" : problem;
}

std::vector<kvsim::Run> runs_of(kvsim::Volume& volume, uint64_t id) { return volume.file(id).streams.back().runs; }

option::option(const wchar_t* name, const wchar_t* value) : name_(name) { SetEnvironmentVariableW(name, value); }
// A null value deletes the variable, so a value it held before the object does not come back.
option::~option() { SetEnvironmentVariableW(name_, nullptr); }

}  // namespace jobtest
