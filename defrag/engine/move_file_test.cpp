#include "defrag/engine/move_file.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "defrag/engine/analysis.h"
#include "defrag/engine/dispositions.h"
#include "defrag/engine/file_blocks.h"
#include "defrag/engine/file_checks.h"
#include "defrag/engine/job_options.h"
#include "defrag/engine/move_rules.h"
#include "defrag/engine/rb_tree.h"
#include "defrag/native/nvx_file.h"
#include "defrag/native/nvx_memory.h"
#include "defrag/native/nvx_ring.h"
#include "defrag/native/nvx_startup.h"
#include "defrag/native/sim/sim_builder.h"
#include "defrag/native/sim/sim_compare.h"
#include "defrag/native/sim/sim_router.h"
#include "defrag/engine/job_test_support.h"
#include "defrag/native/trace_capture_test_support.h"

namespace {

constexpr char kLetter = 'R';
constexpr uint64_t kFile = 64;

// A volume with one file of 10 clusters in three fragments (100-103, 200-202, 300-302) and
// free space from 1000 on.
std::unique_ptr<kvsim::Volume> small_volume(bool ntfs) {
  kvsim::VolumeConfig config;
  config.fs_name = ntfs ? "NTFS" : "FAT32";
  config.total_clusters = 4096;
  auto volume = std::make_unique<kvsim::Volume>(config);
  if (ntfs) kvsim::add_ntfs_metafiles(*volume);
  volume->add_file(kFile, kvsim::kRootRecord, u"frag.dat", false).streams.push_back(kvsim::Stream());
  volume->append_run(kFile, 0, 100, 4);
  volume->append_run(kFile, 0, 200, 3);
  volume->append_run(kFile, 0, 300, 3);
  volume->file(kFile).streams[0].data_size = 10 * volume->bytes_per_cluster();
  volume->finalize();
  return volume;
}

struct analysed_job {
  job_context job{};
  explicit analysed_job(bool dry_run = false) {
    EXPECT_EQ(nvx_init(), 0);
    job.volume_letter = kLetter;
    job.job_kind = JK_DEFRAGMENT;
    job.termination_check.store(jobtest::never_stop);
    get_options(&job);
    job.settings.dry_run = dry_run;
    EXPECT_EQ(run_analysis(&job), 0);
    job.clusters_at_once = 4;
    job.opened_volume = nvx_fopen(L"\\??\\R:", "r");
  }
  ~analysed_job() {
    nvx_fclose(job.opened_volume);
    rb_free_tree(job.fragmented_files_list, nullptr);
    nvx_free_filelist(job.filelist);
    nvx_ring_destroy(&job.free_regions);
    free_job_settings(&job);
  }
  nvx_filelist_entry* file(const wchar_t* name) {
    nvx_filelist_entry* e = job.filelist;
    do {
      if (e->name && wcscmp(e->name, name) == 0) return e;
      e = e->next;
    } while (e != job.filelist);
    return nullptr;
  }
};

// The engine's picture against a fresh reading of the volume and the simulator's own checks.
// A failed move also takes its target out of the free regions.
void expect_picture_equals_volume(analysed_job& a, kvsim::Volume& volume, nvx_filelist_entry* file,
                                  uint64_t refused_lcn = 0, uint64_t refused_length = 0) {
  std::string problem;
  EXPECT_TRUE(volume.clusters_consistent(&problem)) << problem;
  EXPECT_EQ(volume.integrity_problem(), "");
  nvx_filelist_entry fresh = *file;
  fresh.disposition = {};
  ASSERT_EQ(nvx_ftw_dump_file(&fresh, nullptr, nullptr), 0);
  EXPECT_EQ(compare_file_dispositions(&fresh, file), 0);
  EXPECT_EQ(fresh.disposition.fragments, file->disposition.fragments);
  nvx_ring_destroy(&fresh.disposition.blockmap);
  nvx_free_region* read = nvx_get_free_volume_regions(kLetter, nullptr, nullptr);
  read = nvx_sub_volume_region(read, refused_lcn, refused_length);
  EXPECT_EQ(kvsim::listed_regions(a.job.free_regions), kvsim::listed_regions(read));
  nvx_ring_destroy(&read);
  uint64_t fragmented = 0, fragments = 0, bad = 0;
  nvx_filelist_entry* e = a.job.filelist;
  do {
    bool counts = counts_as_fragmented(e);
    fragmented += counts;
    fragments += counts ? e->disposition.fragments : 1;
    bad += counts ? e->disposition.fragments : 0;
    e = e->next;
  } while (e != a.job.filelist);
  EXPECT_EQ(a.job.progress.fragmented.load(), fragmented);
  EXPECT_EQ(a.job.progress.fragments.load(), fragments);
  EXPECT_EQ(a.job.progress.bad_fragments.load(), bad);
  EXPECT_EQ(a.job.fragmented_files_list->count, fragmented);
}

// Whole-file moves to LCN 1000 under every kind of request fault.
TEST(ClusterMoves, EveryFaultKindLeavesAPictureThatEqualsTheVolume) {
  struct row {
    const char* name;
    bool ntfs;
    bool fault;
    kvsim::MoveFault kind;
    uint64_t succeed_first;  // requests that pass before the fault
    int result;
    uint64_t fragments;  // of the file afterwards
    uint64_t requests;   // accepted by the volume
  } rows[] = {
      {"NTFS", true, false, kvsim::MoveFault::refuse, 0, 0, 1, 3},
      {"FAT32", false, false, kvsim::MoveFault::refuse, 0, 0, 1, 3},
      {"refused at the first request", true, true, kvsim::MoveFault::refuse, 0, -1, 3, 0},
      {"refused at the third request", false, true, kvsim::MoveFault::refuse, 2, -1, 2, 2},
      {"part-way then failing", true, true, kvsim::MoveFault::part_way, 1, -1, 3, 1},
      // The first request lands but fails: the re-read map shows its 4 clusters moved.
      {"landed but reported failure", false, true, kvsim::MoveFault::landed, 0, -1, 3, 0},
      {"another writer took the range", true, true, kvsim::MoveFault::other_writer, 0, -1, 3, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    auto volume = small_volume(r.ntfs);
    if (r.fault) volume->inject({kvsim::Request::move, r.succeed_first, 1, STATUS_UNEXPECTED_IO_ERROR, u"", kFile, r.kind, 2});
    kvsim::Mount mount(kLetter, *volume);
    TraceCapture trace;
    analysed_job a;
    nvx_filelist_entry* file = a.file(L"frag.dat");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(move_file(file, 0, 10, 1000, &a.job), r.result);
    EXPECT_EQ(file->disposition.fragments, r.fragments);
    EXPECT_EQ(volume->move_requests(), r.requests);
    EXPECT_EQ((file->engine_flags & EF_MOVING_FAILED) != 0, r.result != 0);
    if (r.result == 0) { EXPECT_EQ(file->disposition.blockmap->lcn, 1000u); }
    // A failed move takes its whole target out of the free regions.
    expect_picture_equals_volume(a, *volume, file, 1000, r.result ? 10 : 0);
    if (r.kind == kvsim::MoveFault::part_way) { EXPECT_TRUE(trace.contains("new file disposition differs from desired one")); }
  }
}

// The requests of one move: chunks of clusters_at_once, separate requests across a gap of
// virtual clusters, and nothing sent in a dry run.
TEST(ClusterMoves, RequestsAndDryRun) {
  auto volume = small_volume(false);
  kvsim::Mount mount(kLetter, *volume);
  {
    analysed_job a(true);
    nvx_filelist_entry* file = a.file(L"frag.dat");
    EXPECT_EQ(move_file(file, 2, 6, 1000, &a.job), 0);
    EXPECT_EQ(volume->move_requests(), 0u);
    EXPECT_EQ(a.job.progress.moved_clusters.load(), 6u);
    // Head of the first extent, the moved part, the tail of the second at its old place.
    std::vector<std::tuple<uint64_t, uint64_t, uint64_t>> map;
    nvx_extent* e = file->disposition.blockmap;
    do {
      map.emplace_back(e->vcn, e->lcn, e->length);
      e = e->next;
    } while (e != file->disposition.blockmap);
    EXPECT_EQ(map, (std::vector<std::tuple<uint64_t, uint64_t, uint64_t>>{{0, 100, 2}, {2, 1000, 6}, {8, 301, 2}}));
  }
  analysed_job a;
  nvx_filelist_entry* file = a.file(L"frag.dat");
  EXPECT_EQ(move_file(file, 0, 10, 2000, &a.job), 0);
  EXPECT_EQ(volume->move_requests(), 3u);  // 4, 4 and 2: extents that follow in VCN go together
  expect_picture_equals_volume(a, *volume, file);
}

// Moves the volume refuses by its rules; the file keeps its clusters and its content.
TEST(ClusterMoves, RulesOfTheVolume) {
  struct row {
    const char* name;
    bool ntfs;
    uint64_t target;
    int result;
  } rows[] = {
      {"target in use", false, 199, -1},
      {"target past the volume", false, 4090, -1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    auto volume = small_volume(r.ntfs);
    kvsim::Mount mount(kLetter, *volume);
    analysed_job a;
    nvx_filelist_entry* file = a.file(L"frag.dat");
    EXPECT_EQ(move_file(file, 0, 10, r.target, &a.job), r.result);
    EXPECT_EQ(file->disposition.fragments, 3u);
    // A target past the volume is refused before any request.
    expect_picture_equals_volume(a, *volume, file, r.target, r.target == 199 ? 10 : 0);
  }
}

}  // namespace

namespace {

int stop_calls = 0;
int stop_from_third_call(job_context*) { return ++stop_calls >= 3; }

// A stop that comes while the map is read again after the requests must not cost the file
// its map: the re-read ignores it.
TEST(ClusterMoves, StopAfterTheRequestsKeepsTheNewMap) {
  auto volume = small_volume(true);
  kvsim::Mount mount(kLetter, *volume);
  analysed_job a;
  a.job.clusters_at_once = 16;  // one request: stop checks before the move and before the request
  nvx_filelist_entry* file = a.file(L"frag.dat");
  stop_calls = 0;
  a.job.termination_check.store(stop_from_third_call);
  EXPECT_EQ(move_file(file, 0, 10, 1000, &a.job), 0);
  EXPECT_EQ(file->disposition.fragments, 1u);
  EXPECT_EQ(file->disposition.clusters, 10u);
  a.job.termination_check.store(jobtest::never_stop);
  expect_picture_equals_volume(a, *volume, file);
}

// Requests the engine refuses before it opens the file.
TEST(ClusterMoves, ImproperRequests) {
  struct row {
    const char* name;
    uint64_t vcn, length, target;
    int result;
    const char* line;
  } rows[] = {
      {"nothing to move", 0, 0, 1000, 0, "move of zero number of clusters requested"},
      {"past the file's end", 5, 6, 1000, -1, "data move behind the end of the file requested"},
      {"a length that wraps", 5, ~0ULL, 1000, -1, "data move behind the end of the file requested"},
      {"target past the volume", 0, 10, 4090, -1, "there is no sufficient free space available on target block"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    auto volume = small_volume(false);
    kvsim::Mount mount(kLetter, *volume);
    TraceCapture trace;
    analysed_job a;
    nvx_filelist_entry* file = a.file(L"frag.dat");
    EXPECT_EQ(move_file(file, r.vcn, r.length, r.target, &a.job), r.result);
    EXPECT_TRUE(trace.contains(r.line));
    EXPECT_TRUE(file->engine_flags & EF_IMPROPER_STATE);
    EXPECT_EQ(volume->move_requests(), 0u);
  }
}

// A file locked since the scan cannot be opened: it is marked and painted locked, unmoved.
TEST(ClusterMoves, FileLockedSinceTheScan) {
  auto volume = small_volume(true);
  kvsim::Mount mount(kLetter, *volume);
  analysed_job a;
  nvx_filelist_entry* file = a.file(L"frag.dat");
  volume->file(kFile).open_status = STATUS_SHARING_VIOLATION;
  EXPECT_EQ(move_file(file, 0, 10, 1000, &a.job), -1);
  EXPECT_TRUE(file->engine_flags & EF_LOCKED);
  EXPECT_EQ(can_move(file, &a.job), 0);
  EXPECT_EQ(volume->move_requests(), 0u);
}

// Names in one folder that differ only by case (POSIX names): a move of either twin moves its
// own clusters and leaves the other's where they are.
TEST(ClusterMoves, CaseTwinsMoveEachTheirOwnClusters) {
  auto volume = small_volume(true);
  constexpr uint64_t kTwin = kFile + 1;
  volume->add_file(kTwin, kvsim::kRootRecord, u"FRAG.DAT", false).streams.push_back(kvsim::Stream());
  volume->append_run(kTwin, 0, 500, 2);
  volume->append_run(kTwin, 0, 600, 2);
  volume->file(kTwin).streams[0].data_size = 4 * volume->bytes_per_cluster();
  volume->file(kFile).links[0].name_space = volume->file(kTwin).links[0].name_space = 0;
  volume->replan_file(kFile);
  volume->replan_file(kTwin);
  kvsim::Mount mount(kLetter, *volume);
  analysed_job a;
  using runs = std::vector<std::pair<uint64_t, uint64_t>>;
  auto runs_of = [&](uint64_t id) {
    runs out;
    for (const kvsim::Run& r : volume->file(id).streams[0].runs) out.push_back({r.lcn, r.length});
    return out;
  };
  nvx_filelist_entry* twin = a.file(L"FRAG.DAT");
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(move_file(twin, 0, 4, 1000, &a.job), 0);
  EXPECT_EQ(runs_of(kTwin), (runs{{1000, 4}}));
  EXPECT_EQ(runs_of(kFile), (runs{{100, 4}, {200, 3}, {300, 3}}));
  expect_picture_equals_volume(a, *volume, twin);
  nvx_filelist_entry* file = a.file(L"frag.dat");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(move_file(file, 0, 10, 2000, &a.job), 0);
  EXPECT_EQ(runs_of(kFile), (runs{{2000, 10}}));
  EXPECT_EQ(runs_of(kTwin), (runs{{1000, 4}}));
  expect_picture_equals_volume(a, *volume, file);
}

// Extents by their place: the first usable one at or after an LCN, moved past as they are found.
TEST(ClusterMoves, FindFirstBlock) {
  auto volume = small_volume(false);
  kvsim::Mount mount(kLetter, *volume);
  analysed_job a;
  create_file_blocks_tree(&a.job);
  nvx_filelist_entry* e = a.job.filelist;
  do {
    if (nvx_extent* x = e->disposition.blockmap) do {
        add_block_to_file_blocks_tree(&a.job, e, x);
        x = x->next;
      } while (x != e->disposition.blockmap);
    e = e->next;
  } while (e != a.job.filelist);
  struct row {
    uint64_t min_lcn, found;
  } rows[] = {{0, 100}, {100, 100}, {101, 200}, {201, 300}, {301, ~0ULL}};
  for (const row& r : rows) {
    uint64_t lcn = r.min_lcn;
    nvx_filelist_entry* owner = nullptr;
    nvx_extent* block = find_first_block(&a.job, &lcn, FIND_SKIP_SPECIAL, &owner);
    EXPECT_EQ(block ? block->lcn : ~0ULL, r.found) << r.min_lcn;
    if (block) {
      EXPECT_EQ(lcn, r.found + 1);
      EXPECT_EQ(owner, a.file(L"frag.dat"));
    }
  }
  destroy_file_blocks_tree(&a.job);
}

}  // namespace
