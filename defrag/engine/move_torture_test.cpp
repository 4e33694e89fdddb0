// A seeded run of thousands of random moves with every kind of request fault on aged
// volumes: after each move the engine's picture equals a fresh reading of the volume and
// every cluster still holds what its file's map says.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "defrag/engine/analysis.h"
#include "defrag/engine/dispositions.h"
#include "defrag/engine/file_blocks.h"
#include "defrag/engine/file_checks.h"
#include "defrag/engine/job_options.h"
#include "defrag/engine/move_file.h"
#include "defrag/engine/move_rules.h"
#include "defrag/engine/rb_tree.h"
#include "defrag/native/nvx_file.h"
#include "defrag/native/nvx_memory.h"
#include "defrag/native/nvx_ring.h"
#include "defrag/native/nvx_startup.h"
#include "defrag/native/sim/sim_builder.h"
#include "defrag/native/sim/sim_compare.h"
#include "defrag/native/sim/sim_router.h"

namespace {

constexpr char kLetter = 'T';

std::vector<std::tuple<uint64_t, uint64_t, uint64_t>> extents_of(nvx_extent* map) {
  std::vector<std::tuple<uint64_t, uint64_t, uint64_t>> out;
  if (nvx_extent* e = map) {
    do {
      out.emplace_back(e->vcn, e->lcn, e->length);
      e = e->next;
    } while (e != map);
  }
  return out;
}

void torture(bool ntfs, uint32_t seed, int moves) {
  ASSERT_EQ(nvx_init(), 0);
  kvsim::AgingOptions aging;
  aging.ntfs = ntfs;
  aging.seed = seed;
  aging.fill_percent = 85;  // room left for the moves
  auto volume = kvsim::build_aged_volume(aging);
  std::mt19937 random(seed);
  auto between = [&](uint64_t low, uint64_t high) { return std::uniform_int_distribution<uint64_t>(low, high)(random); };
  const kvsim::MoveFault kinds[] = {kvsim::MoveFault::refuse, kvsim::MoveFault::part_way, kvsim::MoveFault::landed,
                                    kvsim::MoveFault::other_writer};
  for (int i = 0; i < moves / 20; i++)
    volume->inject({kvsim::Request::move, between(0, 4 * static_cast<uint64_t>(moves)), 1, STATUS_UNEXPECTED_IO_ERROR,
                    u"", ~0ULL, kinds[i % 4], between(1, 3)});
  kvsim::Mount mount(kLetter, *volume);
  job_context job{};
  job.volume_letter = kLetter;
  job.job_kind = JK_FULL_OPTIMIZE;
  job.win_version = 61;  // the MFT zone is a possible target
  job.termination_check.store([](job_context*) { return 0; });
  get_options(&job);
  create_file_blocks_tree(&job);
  ASSERT_EQ(run_analysis(&job), 0);
  job.clusters_at_once = 3;
  job.opened_volume = nvx_fopen(L"\\??\\T:", "r");
  std::vector<nvx_filelist_entry*> files;
  nvx_filelist_entry* e = job.filelist;
  do {
    if (e->disposition.blockmap) files.push_back(e);
    e = e->next;
  } while (e != job.filelist);
  ASSERT_GT(files.size(), 50u);

  // Clusters the engine took out of its free regions after a failed move although they may be
  // free; a later move that vacates them gives them back (not on NTFS, where only a new
  // reading does).
  std::vector<uint8_t> held(volume->config().total_clusters, 0);
  int succeeded = 0, failed = 0;
  for (int m = 0; m < moves; m++) {
    nvx_filelist_entry* f = files[between(0, files.size() - 1)];
    if (!f->disposition.blockmap) continue;
    nvx_extent* first = f->disposition.blockmap;
    // A range of whole extents: from a random extent, some of the following ones.
    nvx_extent* from = first;
    for (uint64_t k = between(0, 3); k && from->next != first; k--) from = from->next;
    nvx_extent* last = from;
    uint64_t length = 0;
    for (uint64_t k = between(0, 3);; k--) {
      length = last->vcn + last->length - from->vcn;
      if (!k || last->next == first) break;
      last = last->next;
    }
    nvx_free_region* region = nullptr;
    std::vector<nvx_free_region*> fitting;
    if (nvx_free_region* r = job.free_regions) {
      do {
        if (r->length >= length) fitting.push_back(r);
        r = r->next;
      } while (r != job.free_regions);
    }
    if (fitting.empty()) continue;
    region = fitting[between(0, fitting.size() - 1)];
    uint64_t target = region->lcn + between(0, region->length - length);
    uint64_t requests = volume->move_requests();
    auto old_map = extents_of(f->disposition.blockmap);
    std::vector<uint64_t> old_lcns;
    for (auto [v, l, n] : old_map)
      for (uint64_t i = 0; i < n; i++) old_lcns.push_back(l + i);
    int result = move_file(f, from->vcn, length, target, &job);
    if (result == 0) {
      succeeded++;
    } else {
      failed++;
      // Every failed move takes its target out of the free regions.
      if (!(f->engine_flags & (EF_LOCKED | EF_IMPROPER_STATE)))
        for (uint64_t i = 0; i < length; i++) held[target + i] = 1;
    }
    ASSERT_EQ(volume->integrity_problem(), "") << "move " << m;
    if (!ntfs) {
      std::vector<uint8_t> now(held.size(), 0);
      for (auto [v, l, n] : extents_of(f->disposition.blockmap))
        for (uint64_t i = 0; i < n; i++) now[l + i] = 1;
      for (uint64_t lcn : old_lcns)
        if (!now[lcn]) held[lcn] = 0;
    }
    // NTFS frees the clusters that moves left only at a checkpoint: the engine then reads the
    // free space again.
    uint64_t every = volume->config().checkpoint_every;
    if (ntfs && every && volume->move_requests() / every != requests / every) {
      reload_free_regions(&job);
      std::fill(held.begin(), held.end(), 0);
    }
    // The file's map and the free regions against a fresh reading.
    nvx_filelist_entry fresh = *f;
    fresh.disposition = {};
    if (!(f->engine_flags & EF_LOCKED)) {
      ASSERT_EQ(nvx_ftw_dump_file(&fresh, nullptr, nullptr), 0);
      ASSERT_EQ(compare_file_dispositions(&fresh, f), 0) << "move " << m;
      nvx_ring_destroy(&fresh.disposition.blockmap);
    }
    nvx_free_region* read = nvx_get_free_volume_regions(kLetter, nullptr, nullptr);
    for (uint64_t lcn = 0; lcn < held.size(); lcn++)
      if (held[lcn]) read = nvx_sub_volume_region(read, lcn, 1);
    auto engine_regions = kvsim::listed_regions(job.free_regions), read_regions = kvsim::listed_regions(read);
    if (engine_regions != read_regions) {
      std::string diff;
      for (auto r : engine_regions)
        if (std::find(read_regions.begin(), read_regions.end(), r) == read_regions.end())
          diff += " engine(" + std::to_string(r.first) + "," + std::to_string(r.second) + ")";
      for (auto r : read_regions)
        if (std::find(engine_regions.begin(), engine_regions.end(), r) == engine_regions.end())
          diff += " volume(" + std::to_string(r.first) + "," + std::to_string(r.second) + ")";
      FAIL() << "move " << m << ": free regions differ:" << diff << " target " << target << "+" << length << " result "
             << result << " flags " << std::hex << f->engine_flags;
    }
    nvx_ring_destroy(&read);
  }
  std::string problem;
  EXPECT_TRUE(volume->clusters_consistent(&problem)) << problem;
  // Counts, the fragmented files list and the block tree follow the maps.
  uint64_t fragmented = 0, fragments = 0, extents = 0;
  e = job.filelist;
  do {
    bool counts = counts_as_fragmented(e);
    fragmented += counts;
    fragments += counts ? e->disposition.fragments : 1;
    extents += extents_of(e->disposition.blockmap).size();
    e = e->next;
  } while (e != job.filelist);
  EXPECT_EQ(job.progress.fragmented.load(), fragmented);
  EXPECT_EQ(job.progress.fragments.load(), fragments);
  EXPECT_EQ(job.fragmented_files_list->count, fragmented);
  EXPECT_EQ(job.file_blocks_tree->count, extents);
  EXPECT_GT(succeeded, moves / 4);
  EXPECT_GT(failed, 0);
  testing::Test::RecordProperty("moves", succeeded + failed);

  nvx_fclose(job.opened_volume);
  destroy_file_blocks_tree(&job);
  rb_free_tree(job.fragmented_files_list, nullptr);
  nvx_free_filelist(job.filelist);
  nvx_ring_destroy(&job.free_regions);
  free_job_settings(&job);
}

TEST(MoveTorture, AgedNtfsVolume) { torture(true, 1901, 2000); }
TEST(MoveTorture, AgedFat32Volume) { torture(false, 1902, 2000); }

}  // namespace

