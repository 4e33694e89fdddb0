#include "defrag/engine/sorted_order.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "defrag/engine/free_space.h"
#include "defrag/engine/job_pass.h"
#include "defrag/engine/job_reports.h"
#include "defrag/engine/move_file.h"
#include "defrag/engine/optimization.h"
#include "defrag/engine/rb_tree.h"
#include "defrag/native/nvx_trace.h"

namespace {

constexpr char kName[] = "mend_sorted_order";

bool still_to_place(nvx_filelist_entry* file, job_context* job) {
  return !(file->engine_flags & EF_OPTIMIZED) && is_candidate(file, job);
}

// A file of the sorted tree that the quick optimisation cut off: it lies in sorted order already.
bool cut_off(const nvx_filelist_entry* file) { return file->engine_flags & EF_OPTIMIZED; }

std::vector<nvx_filelist_entry*> tree_items(rb_tree* tree) {
  std::vector<nvx_filelist_entry*> out;
  rb_cursor cursor{tree, nullptr};
  for (void* item = rb_cursor_next(&cursor); item; item = rb_cursor_next(&cursor))
    out.push_back(static_cast<nvx_filelist_entry*>(item));
  return out;
}

// Of the files of the sorted tree (`items`, in its order) still to place or cut off by the quick
// optimisation that lie in one piece, the set whose places rise along the sorted order and that
// holds the most clusters, in sorted order.
std::vector<nvx_filelist_entry*> files_in_sorted_order(const std::vector<nvx_filelist_entry*>& items,
                                                       job_context* job) {
  std::vector<nvx_filelist_entry*> files;
  for (nvx_filelist_entry* file : items)
    if ((cut_off(file) || still_to_place(file, job)) && file->disposition.fragments == 1) files.push_back(file);
  // The heaviest rising chain that ends at each file, from the heaviest that ends below its
  // place: prefix maxima over the ranks of the places (a Fenwick tree).
  std::vector<uint64_t> places;
  for (const nvx_filelist_entry* f : files) places.push_back(first_lcn(f));
  std::sort(places.begin(), places.end());
  struct chain_end {
    uint64_t clusters = 0;
    size_t file = SIZE_MAX;
  };
  std::vector<chain_end> best_below(places.size() + 1);
  std::vector<size_t> previous(files.size(), SIZE_MAX);
  chain_end heaviest;
  for (size_t i = 0; i < files.size(); i++) {
    const size_t rank = std::lower_bound(places.begin(), places.end(), first_lcn(files[i])) - places.begin();
    chain_end below;
    for (size_t k = rank; k > 0; k &= k - 1)
      if (best_below[k].clusters > below.clusters) below = best_below[k];
    previous[i] = below.file;
    const chain_end here{below.clusters + files[i]->disposition.clusters, i};
    for (size_t k = rank + 1; k < best_below.size(); k += k & (~k + 1))
      if (here.clusters > best_below[k].clusters) best_below[k] = here;
    if (here.clusters > heaviest.clusters) heaviest = here;
  }
  std::vector<nvx_filelist_entry*> chain;
  for (size_t i = heaviest.file; i != SIZE_MAX; i = previous[i]) chain.push_back(files[i]);
  std::reverse(chain.begin(), chain.end());
  return chain;
}

}  // namespace

bool mend_sorted_order(job_context* job, rb_tree* tree) {
  const std::vector<nvx_filelist_entry*> files = tree_items(tree);
  const std::vector<nvx_filelist_entry*> in_order = files_in_sorted_order(files, job);
  // Files cut off count as kept: they are anchors of the order as well.
  uint64_t kept = 0, kept_to_place = 0, cut_off_clusters = 0, to_place = 0;
  for (const nvx_filelist_entry* f : in_order) {
    kept += f->disposition.clusters;
    if (!cut_off(f)) kept_to_place += f->disposition.clusters;
  }
  for (nvx_filelist_entry* f : files) {
    if (cut_off(f) && f->disposition.fragments == 1) cut_off_clusters += f->disposition.clusters;
    if (still_to_place(f, job)) to_place += f->disposition.clusters;
  }
  if (!kept || kept < to_place + cut_off_clusters - kept) return false;
  for (nvx_filelist_entry* f : in_order) f->engine_flags |= EF_OPTIMIZED;
  nvx_trace(0, "INFO:  %s: %llu files, %llu clusters already in sorted order stay in place", kName,
            static_cast<unsigned long long>(in_order.size()), static_cast<unsigned long long>(kept));

  live_progress& p = job->progress;
  const uint64_t start = start_moving_step(job, "file moving into sorted order");
  p.clusters_to_process = p.processed_clusters.load() + to_place - kept_to_place;
  // Each file's room lies between the end of the file in sorted order before it and the place of
  // the one after it.
  std::vector<uint64_t> room_end(files.size());
  uint64_t next_place = job->volume.total_clusters;
  for (size_t i = files.size(), k = in_order.size(); i-- > 0;) {
    room_end[i] = next_place;
    if (k && files[i] == in_order[k - 1]) next_place = first_lcn(files[i]), k--;
  }
  uint64_t room_start = 0;
  for (size_t i = 0, k = 0; i < files.size() && !job_termination_check(job); i++) {
    nvx_filelist_entry* file = files[i];
    if (k < in_order.size() && file == in_order[k]) {
      room_start = first_lcn(file) + file->disposition.clusters;
      k++;
      continue;
    }
    if (!still_to_place(file, job)) continue;
    const uint64_t clusters = file->disposition.clusters;
    nvx_free_region* region = find_first_free_region(job, room_start, clusters);
    if (!region || region->lcn > room_end[i] || room_end[i] - region->lcn < clusters) continue;
    const uint64_t lcn = region->lcn;
    if (move_file(file, file->disposition.blockmap->vcn, clusters, lcn, job) == 0) {
      p.total_moves++;
      room_start = lcn + clusters;
    }
    file->engine_flags |= EF_OPTIMIZED;
  }
  trace_moved_clusters(kName, p.moved_clusters.load(), job);
  trace_completion_time("file moving into sorted order", start, job);
  return true;
}
