// What a defragmentation job costs around its steps, on a simulated volume or on the layout of
// an NTFS image: one progress publication at several map sizes, painting every file into the
// map, the refresh loop of an idle job at several intervals, and the delay from a step's end
// to the return of defrag_run_job; then the analysis beside the bare scan, the fragments it
// finds against the simulator's truth, and verified moves per second against the fewest moves
// that could make the same layout, on NTFS and FAT32 (or on the image); then every job kind on
// aged volumes (or on the image) against the fewest moves that make the layout it left.
//
//   defrag_job_bench [--files N] [--seed S] [--image PATH] [--aged-clusters N]... [--aged-files N]...
//                    [--kinds analyse,defragment,full,quick,MFT] [--jobs-only] [--pieces N] [--no-hostile]
//                    [--excess]
// --aged-files sizes the aged volumes by their files instead of their clusters; --kinds runs
// only the job kinds named; --pieces sizes the file in one-cluster pieces of the hostile volumes
// (10,000 by default), which follow the aged volumes unless --no-hostile or --image is given;
// --excess splits each defragmentation's moves beyond the independent bound by cause.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/defrag/hostile_volume_rows.h"
#include "bench/defrag/job_kind_rows.h"
#include "defrag/native/sim/sim_image_import.h"
#include "bench/defrag/move_bound.h"
#include "defrag/engine/analysis.h"
#include "defrag/engine/free_space.h"
#include "defrag/engine/job_options.h"
#include "defrag/engine/move_file.h"
#include "defrag/engine/rb_tree.h"
#include "defrag/native/nvx_file.h"
#include "defrag/native/nvx_ring.h"
#include "defrag/native/sim/sim_truth.h"
#include "defrag/engine/defrag_engine.h"
#include "defrag/engine/job_map.h"
#include "defrag/engine/job_steps.h"
#include "defrag/native/filelist/nvx_filelist.h"
#include "defrag/native/nvx_memory.h"
#include "defrag/native/nvx_thread.h"
#include "defrag/native/nvx_time.h"
#include "defrag/native/scan/nvx_scan_disk.h"
#include "defrag/native/sim/sim_aged_layouts.h"
#include "defrag/native/sim/sim_builder.h"
#include "defrag/native/sim/sim_router.h"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr char kLetter = 'S';
constexpr uint32_t kScanFlags = NVX_FTW_DUMP_FILES | NVX_FTW_KEEP_PARTIAL_LIST | NVX_FTW_SKIP_RESIDENT_STREAMS;
constexpr int32_t kModuleMapCells = 4818;

double milliseconds_since(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

uint64_t thread_cpu_ms();

// The module keeps a copy of the record and of the map at every publication. The refresh
// loop's own cost is measured from the first publication to the last.
std::vector<uint8_t> module_map;
struct loop_mark {
  uint64_t cpu_ms, wall_ms;
};
loop_mark first_publication, last_publication;
int publications = 0;
void copy_like_the_module(job_progress* p, void*) {
  if (p->cluster_map) module_map.assign(p->cluster_map, p->cluster_map + p->cluster_map_size);
  // Reading the thread's times costs more than a publication: only the ends are read.
  if (publications++ == 0) first_publication = {thread_cpu_ms(), nvx_xtime()};
  if (p->completion_status) last_publication = {thread_cpu_ms(), nvx_xtime()};
}

uint64_t thread_cpu_ms() {
  FILETIME created, ended, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user);
  auto ticks = [](FILETIME t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  return (ticks(kernel) + ticks(user)) / 10000;
}

size_t count_files(nvx_filelist_entry* list) {
  size_t n = 0;
  if (nvx_filelist_entry* e = list) do n++, e = e->next; while (e != list);
  return n;
}

void paint_all(job_context& job, nvx_filelist_entry* list) {
  if (nvx_filelist_entry* e = list) do paint_file(&job, e, CELL_SYSTEM), e = e->next; while (e != list);
}

void publication_figures(nvx_filelist_entry* list) {
  for (int32_t cells : {1000, kModuleMapCells, 100000, 1000000}) {
    job_context job{};
    job.volume_letter = kLetter;
    job.progress_callback = copy_like_the_module;
    if (allocate_map(&job, cells) != 0) {
      std::printf("publication at %7d cells: no map\n", cells);
      continue;
    }
    paint_all(job, list);
    constexpr int kRounds = 20;
    double best = 1e300;
    for (int i = 0; i < kRounds; i++) {
      auto start = clock_type::now();
      publish_progress(&job, 0);
      best = std::min(best, milliseconds_since(start));
    }
    std::printf("publication at %7d cells: %8.3f ms (%5.2f %% of a 100 ms interval)\n", cells, best, best);
    free_cluster_map(&job);
  }
}

void painting_figures(nvx_filelist_entry* list) {
  size_t files = count_files(list);
  job_context job{};
  job.volume_letter = kLetter;
  if (allocate_map(&job, kModuleMapCells) != 0) return;
  auto start = clock_type::now();
  paint_all(job, list);
  double ms = milliseconds_since(start);
  std::printf("painting %zu files into %d cells: %.1f ms, %.1f ms per 100,000 files\n", files, kModuleMapCells, ms,
              files ? ms * 100000.0 / static_cast<double>(files) : 0.0);
  free_cluster_map(&job);
}

uint64_t idle_ms = 0;
int idle_step(job_context*) {
  nvx_delay(static_cast<int32_t>(idle_ms));
  return 0;
}

void idle_loop_figures() {
  job_steps().analyze = idle_step;
  set_job_callbacks(copy_like_the_module, nullptr);
  for (int interval : {10, 100, 1000}) {
    SetEnvironmentVariableW(L"ZP_REFRESH_INTERVAL", std::to_wstring(interval).c_str());
    idle_ms = interval == 1000 ? 20000 : 10000;
    publications = 0;
    defrag_run_job(kLetter, JK_ANALYZE, 0, kModuleMapCells);
    double wall = static_cast<double>(last_publication.wall_ms - first_publication.wall_ms);
    double used = static_cast<double>(last_publication.cpu_ms - first_publication.cpu_ms);
    std::printf("idle refresh loop at %4d ms: %.2f %% of a core (%.0f ms CPU in %.0f ms, %d publications)\n",
                interval, wall ? used * 100 / wall : 0.0, used, wall, publications);
    // The floor: the same waits alone, on the same thread.
    uint64_t cpu = thread_cpu_ms(), start = nvx_xtime();
    for (int i = 1; i < publications; i++) nvx_delay(interval);
    double bare_wall = static_cast<double>(nvx_xtime() - start), bare = static_cast<double>(thread_cpu_ms() - cpu);
    std::printf("  the waits alone:            %.2f %% of a core (%.0f ms CPU in %.0f ms)\n",
                bare_wall ? bare * 100 / bare_wall : 0.0, bare, bare_wall);
  }
}

uint64_t step_end = 0;
int returning_step(job_context*) {
  nvx_delay(50);
  step_end = nvx_xtime();
  return 0;
}

void status_delay_figures() {
  job_steps().analyze = returning_step;
  for (int interval : {10, 100}) {
    SetEnvironmentVariableW(L"ZP_REFRESH_INTERVAL", std::to_wstring(interval).c_str());
    constexpr int kRuns = 10;
    double total = 0, worst = 0;
    for (int i = 0; i < kRuns; i++) {
      defrag_run_job(kLetter, JK_ANALYZE, 0, kModuleMapCells);
      double delay = static_cast<double>(nvx_xtime() - step_end);
      total += delay;
      worst = std::max(worst, delay);
    }
    std::printf("step end to return at %4d ms: %.1f ms on average, %.1f ms at most\n", interval, total / kRuns,
                worst);
  }
  SetEnvironmentVariableW(L"ZP_REFRESH_INTERVAL", nullptr);
}

std::vector<uint64_t> tags_of(const kvsim::Volume& volume) {
  std::vector<uint64_t> tags(volume.config().total_clusters);
  for (uint64_t lcn = 0; lcn < tags.size(); lcn++) tags[lcn] = volume.tag_at(lcn);
  return tags;
}

// Moves up to `limit` fragmented files whole into the first free region that holds them.
void move_figures(job_context& job, kvsim::Volume& volume, size_t limit) {
  std::vector<nvx_filelist_entry*> files;
  rb_cursor cursor{job.fragmented_files_list, nullptr};
  for (void* item = rb_cursor_next(&cursor); item && files.size() < limit; item = rb_cursor_next(&cursor))
    files.push_back(static_cast<nvx_filelist_entry*>(item));
  std::vector<uint64_t> before = tags_of(volume);
  job.opened_volume = nvx_fopen(L"\\??\\S:", "r");
  uint64_t sim_ns = volume.move_nanoseconds();
  size_t verified = 0;
  auto start = clock_type::now();
  for (nvx_filelist_entry* f : files) {
    nvx_extent* last = f->disposition.blockmap->prev;
    uint64_t length = last->vcn + last->length;
    nvx_free_region* region = find_first_free_region(&job, 0, length);
    if (region && move_file(f, 0, length, region->lcn, &job) == 0) verified++;
  }
  double ms = milliseconds_since(start);
  nvx_fclose(job.opened_volume);
  job.opened_volume = nullptr;
  double sim_ms = static_cast<double>(volume.move_nanoseconds() - sim_ns) / 1e6;
  move_bound bound = lower_bound_of_moves(before, tags_of(volume));
  std::string problem;
  bool consistent = volume.clusters_consistent(&problem);
  std::printf("moves: %zu files tried, %zu verified in %.0f ms: %.0f verified moves/s; simulator %.0f ms (%.0f %%)\n",
              files.size(), verified, ms, ms > 0 ? verified * 1000.0 / ms : 0, sim_ms, ms > 0 ? sim_ms / ms * 100 : 0);
  std::printf("moved clusters: engine %llu, fewest possible m + c = %llu + %llu; clusters %s\n",
              static_cast<unsigned long long>(job.progress.moved_clusters.load()),
              static_cast<unsigned long long>(bound.moved), static_cast<unsigned long long>(bound.cycles),
              consistent ? "consistent" : problem.c_str());
}

// The analysis beside the bare scan, and what it found against the truth.
void analysis_figures(kvsim::Volume& volume, bool compare_truth, size_t move_limit) {
  auto start = clock_type::now();
  nvx_filelist_entry* list = nvx_scan_disk(kLetter, kScanFlags, nullptr, nullptr, nullptr, nullptr);
  double scan_ms = milliseconds_since(start);
  size_t entries = count_files(list);
  nvx_free_filelist(list);
  job_context job{};
  job.volume_letter = kLetter;
  job.job_kind = JK_DEFRAGMENT;
  job.win_version = 61;
  job.termination_check.store([](job_context*) { return 0; });
  get_options(&job);
  start = clock_type::now();
  int result = run_analysis(&job);
  double ms = milliseconds_since(start);
  uint32_t files = job.progress.files.load();
  auto per_100k = [&](double t) { return files ? t * 100000.0 / files : 0; };
  std::printf("%s: analysis %.0f ms for %u files (%.0f ms per 100,000), result %d; bare scan %.0f ms (%.0f per 100,000)\n",
              volume.config().fs_name.c_str(), ms, files, per_100k(ms), result, scan_ms, per_100k(scan_ms));
  std::printf("found: %u fragmented files, %llu fragments in %zu list entries", job.progress.fragmented.load(),
              static_cast<unsigned long long>(job.progress.bad_fragments.load()), entries);
  if (compare_truth) {
    std::vector<kvsim::EntryTruth> truth = volume.is_ntfs() ? kvsim::mft_scan_truth(volume, kLetter, true)
                                                            : kvsim::tree_walk_truth(volume, kLetter, true);
    uint64_t fragmented = 0, fragments = 0;
    for (const auto& e : truth)
      if (e.fragments > 1) fragmented++, fragments += e.fragments;
    std::printf("; truth %llu fragmented files, %llu fragments", static_cast<unsigned long long>(fragmented),
                static_cast<unsigned long long>(fragments));
  }
  std::printf("\n");
  if (result == 0) move_figures(job, volume, move_limit);
  rb_free_tree(job.fragmented_files_list, nullptr);
  nvx_free_filelist(job.filelist);
  nvx_ring_destroy(&job.free_regions);
  free_job_settings(&job);
}

// Every job kind on the image, or on aged NTFS and FAT32 volumes 70 and 97 % full, with locked,
// compressed, sparse and encrypted files, fragmented FAT directories and an MFT in pieces. An
// aged volume is sized by its clusters or, failing that, by its files.
struct aged_size {
  uint64_t clusters, files;
};
void job_rows(const char* image, const std::vector<aged_size>& sizes, uint32_t seed, const std::string& kinds) {
  if (image) {
    job_kind_rows(image, kinds, [image] {
      std::string problem;
      return kvsim::import_image_volume(image, &problem);
    });
    return;
  }
  for (const aged_size& size : sizes) {
    for (bool ntfs : {true, false}) {
      for (int fill : {70, 97}) {
        std::string label = std::string(ntfs ? "NTFS" : "FAT32") + " " +
                            (size.clusters ? std::to_string(size.clusters) + " clusters "
                                           : std::to_string(size.files) + " files ") +
                            std::to_string(fill) + "%";
        job_kind_rows(label.c_str(), kinds, [=] {
          kvsim::AgingOptions aging;
          aging.ntfs = ntfs;
          aging.fill_percent = fill;
          aging.total_clusters = size.clusters;
          aging.files = size.files;
          aging.largest_file = 8;
          aging.seed = seed;
          auto start = clock_type::now();
          auto volume = kvsim::build_aged_volume(aging);
          if (ntfs)
            kvsim::grow_mft_among_files(*volume, seed, 40);
          else
            kvsim::add_fragmented_directories(*volume, seed, 20, 6);
          std::printf("%s: aged volume of %llu clusters, %zu files, built in %.0f ms\n", ntfs ? "NTFS" : "FAT32",
                      static_cast<unsigned long long>(volume->config().total_clusters), volume->files().size(),
                      milliseconds_since(start));
          return volume;
        });
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  kvsim::BuildOptions options;
  options.files = 100000;
  options.seed = 7;
  const char* image = nullptr;
  bool jobs_only = false, hostile = true;
  uint64_t pieces = 10000;
  std::vector<aged_size> aged_sizes;
  std::string kinds;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--jobs-only")) jobs_only = true;
    if (!std::strcmp(argv[i], "--no-hostile")) hostile = false;
    if (!std::strcmp(argv[i], "--excess")) show_excess_breakdown(true);
    if (i + 1 >= argc) continue;
    if (!std::strcmp(argv[i], "--files")) options.files = std::strtoull(argv[i + 1], nullptr, 10);
    if (!std::strcmp(argv[i], "--seed")) options.seed = static_cast<uint32_t>(std::atoi(argv[i + 1]));
    if (!std::strcmp(argv[i], "--image")) image = argv[i + 1];
    if (!std::strcmp(argv[i], "--aged-clusters")) aged_sizes.push_back({std::strtoull(argv[i + 1], nullptr, 10), 0});
    if (!std::strcmp(argv[i], "--aged-files")) aged_sizes.push_back({0, std::strtoull(argv[i + 1], nullptr, 10)});
    if (!std::strcmp(argv[i], "--kinds")) kinds = argv[i + 1];
    if (!std::strcmp(argv[i], "--pieces")) pieces = std::strtoull(argv[i + 1], nullptr, 10);
  }
  if (aged_sizes.empty()) aged_sizes = {{16384, 0}, {65536, 0}};
  if (defrag_initialize() != 0) {
    std::fprintf(stderr, "the engine did not start\n");
    return 1;
  }
  // A row at a time, as it ends, even through a pipe.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (jobs_only) {
    job_rows(image, aged_sizes, options.seed, kinds);
    if (hostile && !image) hostile_volume_rows(options.seed, pieces, kinds);
    return 0;
  }
  std::unique_ptr<kvsim::Volume> volume;
  if (image) {
    std::string problem;
    volume = kvsim::import_image_volume(image, &problem);
    if (!volume) {
      std::fprintf(stderr, "%s: %s\n", image, problem.c_str());
      return 1;
    }
    std::printf("volume imported from %s: %llu clusters, %zu files\n", image,
                static_cast<unsigned long long>(volume->config().total_clusters), volume->files().size());
  } else {
    volume = kvsim::build_volume(options);
    std::printf("simulated volume of %llu files (seed %u): %llu clusters\n",
                static_cast<unsigned long long>(options.files), options.seed,
                static_cast<unsigned long long>(volume->config().total_clusters));
  }
  kvsim::Mount mount(kLetter, *volume);
  SetEnvironmentVariableW(L"ZP_INSTALL_DIR", L"S:");
  nvx_filelist_entry* list = nvx_scan_disk(kLetter, kScanFlags, nullptr, nullptr, nullptr, nullptr);
  std::printf("%zu list entries\n", count_files(list));
  publication_figures(list);
  painting_figures(list);
  nvx_free_filelist(list);
  // The idle-loop figures time stand-in steps: the analysis rows below need the real one.
  const job_step analysis = job_steps().analyze;
  idle_loop_figures();
  status_delay_figures();
  job_steps().analyze = analysis;
  analysis_figures(*volume, true, 2000);
  if (!image) {
    // The same on FAT32, whose files are listed by the tree walk.
    kvsim::BuildOptions fat = options;
    fat.ntfs = false;
    auto fat_volume = kvsim::build_volume(fat);
    kvsim::Mount fat_mount(kLetter, *fat_volume);
    analysis_figures(*fat_volume, true, 2000);
  }
  job_rows(image, aged_sizes, options.seed, kinds);
  if (hostile && !image) hostile_volume_rows(options.seed, pieces, kinds);
  std::printf("targets: a %d-cell publication under 5 ms; the idle loop under 1 %% of a core; defragmentation "
              "within 1.3 x the lower bound with no tag mismatch\n",
              kModuleMapCells);
  return 0;
}
