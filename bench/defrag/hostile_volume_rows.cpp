/*
 * Builds a table of awkward volume layouts and runs the requested job kinds on each through
 * job_kind_rows. Each layout starts as an aged volume from the given seed and is then either
 * reshaped by its own function or put through a full optimisation. The finished volume is handed
 * over by a callback, so each call of it makes a new one from the same settings.
 */
#include "bench/defrag/hostile_volume_rows.h"

#include <windows.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "bench/defrag/job_kind_rows.h"
#include "defrag/engine/defrag_engine.h"
#include "defrag/native/sim/sim_aged_layouts.h"
#include "defrag/native/sim/sim_builder.h"
#include "defrag/native/sim/sim_router.h"

namespace {

// An empty `shape` means the volume is optimised instead of reshaped. A layout that needs neither,
// such as the 99 % full one, therefore carries a function that does nothing.
struct hostile_layout {
  std::string name;
  bool ntfs;
  int fill;
  uint64_t clusters;
  std::function<void(kvsim::Volume&)> shape;
};

}  // namespace

void hostile_volume_rows(uint32_t seed, uint64_t pieces, const std::string& kinds) {
  // Room for the pieces and the one-cluster files between them on a volume a fifth full, and
  // free room left to make the file whole.
  const uint64_t pieces_clusters = std::max<uint64_t>(16384, pieces * 5);
  // With 10,000 pieces the volume has 50,000 clusters; with 3,000 the product is 15,000 and the
  // minimum of 16,384 applies.
  const std::string in_pieces = "a file in " + std::to_string(pieces) + " one-cluster pieces";
  const auto add_pieces = [pieces](kvsim::Volume& v) { kvsim::add_file_in_one_cluster_pieces(v, pieces); };
  const auto add_swapped = [](kvsim::Volume& v) { kvsim::add_file_of_runs_with_swapped_pieces(v, 10, 6000); };
  const hostile_layout layouts[] = {
      {in_pieces, true, 20, pieces_clusters, add_pieces},
      {in_pieces, false, 20, pieces_clusters, add_pieces},
      {"ten 6,000-cluster runs with swapped one-cluster pieces between them", true, 0, 131072, add_swapped},
      {"ten 6,000-cluster runs with swapped one-cluster pieces between them", false, 0, 131072, add_swapped},
      {"free space only in one-cluster holes", true, 60, 16384,
       [](kvsim::Volume& v) { kvsim::leave_only_one_cluster_holes(v, 5); }},
      {"free space only in one-cluster holes", false, 60, 16384,
       [](kvsim::Volume& v) { kvsim::leave_only_one_cluster_holes(v, 5); }},
      {"99 % full", true, 99, 16384, [](kvsim::Volume&) {}},
      {"99 % full", false, 99, 16384, [](kvsim::Volume&) {}},
      {"an MFT in 400 pieces", true, 60, 16384,
       [seed](kvsim::Volume& v) { kvsim::grow_mft_among_files(v, seed, 400); }},
      {"moves refused part-way", true, 70, 16384,
       [](kvsim::Volume& v) {
         // The fault is set while the volume is being shaped, so it is already in place when the
         // volume is handed over.
         v.inject(
             {kvsim::Request::move, 20, 200, STATUS_UNEXPECTED_IO_ERROR, u"", ~0ULL, kvsim::MoveFault::part_way, 2});
       }},
      {"optimised just before", true, 70, 16384, nullptr},
      {"optimised just before", false, 70, 16384, nullptr},
  };
  for (const hostile_layout& l : layouts) {
    const std::string label = std::string(l.ntfs ? "NTFS" : "FAT32") + " " + std::to_string(l.clusters) +
                              " clusters, " + l.name;
    // The callback captures by reference, the table row included, so it may only be called while
    // this call lasts.
    job_kind_rows(label.c_str(), kinds, [&] {
      kvsim::AgingOptions aging;
      aging.ntfs = l.ntfs;
      aging.fill_percent = l.fill;
      aging.total_clusters = l.clusters;
      aging.largest_file = 16;
      aging.seed = seed;
      auto volume = kvsim::build_aged_volume(aging);
      if (l.shape) {
        l.shape(*volume);
      } else {
        // The rows then show what a second optimisation of either kind moves.
        kvsim::Mount mount('S', *volume);
        defrag_run_job('S', JK_FULL_OPTIMIZE, JOB_FLAG_REPEAT, 0);
      }
      return volume;
    });
  }
}
