#include "defrag/engine/defragmentation.h"

#include <algorithm>
#include <vector>

#include "defrag/engine/analysis.h"
#include "defrag/engine/dispositions.h"
#include "defrag/engine/free_space.h"
#include "defrag/engine/job_map.h"
#include "defrag/engine/job_pass.h"
#include "defrag/engine/job_reports.h"
#include "defrag/engine/move_file.h"
#include "defrag/engine/move_rules.h"
#include "defrag/engine/rb_tree.h"
#include "defrag/native/nvx_ring.h"
#include "defrag/native/nvx_time.h"
#include "defrag/native/nvx_trace.h"

namespace {

constexpr char kRoutine[] = "defrag_routine";
constexpr uint64_t kPartialThreshold = 20971520;

// What a pass counts, for its summary.
struct pass_counts {
  uint64_t files = 0, clusters = 0;
};

// The tests a fragmented file must pass to be handled by the running pass.
bool pass_handles(nvx_filelist_entry* file, job_context* job) {
  if (!can_move(file, job)) return false;
  if (file->disposition.fragments <= 1) return false;
  if (file_is_mft(file, job)) return false;
  if (job->is_fat && (file->attributes & NVX_FILE_ATTRIBUTE_DIRECTORY)) return false;
  if (job->job_kind == JK_MFT_OPTIMIZE && !(file->engine_flags & EF_DISPLACED)) return false;
  return true;
}

// Walks the fragmented files list in its order, taking the next file before the current one is
// handled (a move takes the current one out of the list and may put it back elsewhere).
template <class Visit>
void for_each_fragmented(job_context* job, Visit visit) {
  if (!job->fragmented_files_list) return;
  rb_cursor cursor{job->fragmented_files_list, nullptr};
  void* next = rb_cursor_next(&cursor);
  while (next && !job_termination_check(job)) {
    auto* file = static_cast<nvx_filelist_entry*>(next);
    next = rb_cursor_next(&cursor);
    visit(file);
  }
}

void trace_group(const char* what, uint64_t files, uint64_t clusters, job_context* job) {
  nvx_trace(0, "INFO:  %s: %llu files defragmented%s", kRoutine, static_cast<unsigned long long>(files), what);
  trace_moved_clusters(kRoutine, clusters, job);
}

// Moves a piece of a file; the success and failure lines of the pass.
bool move_piece(nvx_filelist_entry* file, uint64_t vcn, uint64_t length, uint64_t target, job_context* job) {
  if (move_file(file, vcn, length, target, job) == 0) {
    if (job->settings.dbgprint_level >= DBG_DETAILED)
      nvx_trace(0, "INFO:  %s: Defrag success for %ls", kRoutine, file->path);
    return true;
  }
  nvx_trace(0, "ERROR: %s: Defrag failure for %ls", kRoutine, file->path);
  return false;
}

struct chain {
  uint64_t vcn, length;
};

// The file's cluster chains from `from_vcn` on, in VCN order.
std::vector<chain> chains_from(nvx_filelist_entry* file, uint64_t from_vcn) {
  std::vector<chain> out;
  uint64_t count = 0;
  nvx_extent* chains = build_cluster_chains(file->disposition.blockmap, &count);
  if (nvx_extent* c = chains) {
    do {
      if (c->vcn >= from_vcn) out.push_back({c->vcn, c->length});
      c = c->next;
    } while (c != chains);
  }
  nvx_ring_destroy(&chains);
  return out;
}

// Joins the small chains of a file into pieces of at least the threshold; true when a move
// succeeded.
bool defragment_partially(nvx_filelist_entry* file, job_context* job) {
  const uint64_t cluster = job->volume.bytes_per_cluster ? job->volume.bytes_per_cluster : 1;
  const uint64_t threshold = job->settings.fragment_size_threshold;
  auto small = [&](uint64_t length) { return length * cluster < threshold; };
  nvx_extent* last = file->disposition.blockmap->prev;
  const uint64_t range_end = last->vcn + last->length;
  uint64_t vcn = file->disposition.blockmap->vcn;
  bool moved = false;
  while (vcn < range_end) {
    if (!pass_handles(file, job)) break;
    std::vector<chain> chains = chains_from(file, vcn);
    if (chains.empty()) break;
    nvx_free_region* largest = find_largest_free_region(job);
    if (!largest) break;
    const uint64_t room = largest->length;
    size_t c = 0;
    while (c < chains.size() && !small(chains[c].length)) c++;
    if (c == chains.size() || chains[c].length >= room) break;
    uint64_t first_vcn = chains[c].vcn, length = chains[c].length, end_vcn = chains[c].vcn + chains[c].length;
    size_t members = 1, after = c + 1;
    for (; after < chains.size() && small(chains[after].length) && length + chains[after].length <= room; after++) {
      length += chains[after].length;
      end_vcn = chains[after].vcn + chains[after].length;
      members++;
    }
    // Too small a piece borrows from a big neighbour to reach the threshold.
    const uint64_t wanted = (threshold + cluster - 1) / cluster;
    const bool has_next = after < chains.size();
    const chain* neighbour = has_next ? &chains[after] : c > 0 ? &chains[c - 1] : nullptr;
    if (small(length) && room * cluster >= threshold && neighbour && !small(neighbour->length)) {
      uint64_t need = wanted - length;
      uint64_t taken = (neighbour->length - need) * cluster >= threshold ? need : neighbour->length;
      if (has_next) {
        end_vcn = taken == neighbour->length ? neighbour->vcn + neighbour->length : neighbour->vcn + taken;
      } else {
        first_vcn = neighbour->vcn + neighbour->length - taken;
      }
      length += taken;
      members++;
    }
    if (length == 0 || members < 2) break;
    if (nvx_free_region* target = find_first_free_region(job, 0, length)) {
      if (move_piece(file, first_vcn, length, target->lcn, job)) moved = true;
    }
    vcn = end_vcn;
  }
  return moved;
}

// The file's chains, or none when its data has holes between extents (sparse or compressed
// files move in whole units and keep their holes' places).
std::vector<layout_piece> chains_without_holes(nvx_filelist_entry* file) {
  nvx_extent* first = file->disposition.blockmap;
  for (nvx_extent* e = first; e->next != first; e = e->next)
    if (e->vcn + e->length != e->next->vcn) return {};
  return joined(pieces_of({first, first->prev}));
}

uint64_t free_clusters_in(job_context* job, uint64_t from, uint64_t to) {
  uint64_t free = 0;
  if (nvx_free_region* first = job->free_regions) {
    nvx_free_region* r = first;
    do {
      const uint64_t low = std::max(r->lcn, from), high = std::min(r->lcn + r->length, to);
      if (low < high) free += high - low;
      r = r->next;
    } while (r != first && r->lcn < to);
  }
  return free;
}

// Makes the file one chain around its largest piece, which stays where it is: every other
// piece moves to the place its position gives it beside that piece (pieces in the way go to
// free room elsewhere first, or straight to their place once that is free). Tried only when
// that moves fewer clusters than moving the whole file and the span the file will take holds
// nothing but free clusters and its own; true when the file is then one chain. A file too large
// to move whole is done so only when it moves at most half of it; otherwise its small chains are
// joined as usual.
bool defragment_around_largest_piece(nvx_filelist_entry* file, job_context* job, bool whole) {
  const std::vector<layout_piece> chains = chains_without_holes(file);
  if (chains.size() < 2) return false;
  const layout_piece* largest = &chains[0];
  for (const layout_piece& c : chains)
    if (c.length > largest->length) largest = &c;
  const uint64_t start_vcn = chains.front().vcn, clusters = file->disposition.clusters;
  if (largest->lcn < largest->vcn - start_vcn) return false;
  const uint64_t base = largest->lcn - (largest->vcn - start_vcn), end = base + clusters;
  if (!check_region(job, base, clusters)) return false;
  auto place_of = [&](const layout_piece& c) { return base + (c.vcn - start_vcn); };
  uint64_t own_in_span = 0, cost = 0;
  std::vector<layout_piece> in_the_way, to_place;
  for (const layout_piece& c : chains) {
    const uint64_t low = std::max(c.lcn, base), high = std::min(c.lcn + c.length, end);
    if (low < high) own_in_span += high - low;
    if (c.lcn == place_of(c)) continue;
    cost += c.length;
    if (low < high) in_the_way.push_back(c), cost += c.length;
    else to_place.push_back(c);
  }
  if (cost >= (whole ? clusters : clusters / 2 + 1) || own_in_span + free_clusters_in(job, base, end) != clusters) return false;
  for (const layout_piece& c : in_the_way) {
    // A place another piece has just left shows as free only where the file system hands freed
    // clusters out at once: then one move instead of two.
    if (free_clusters_in(job, place_of(c), place_of(c) + c.length) == c.length) {
      if (!move_piece(file, c.vcn, c.length, place_of(c), job)) return false;
      continue;
    }
    nvx_free_region* room = nullptr;
    for (nvx_free_region* r = job->free_regions; r && !room;) {
      if (r->length >= c.length && (r->lcn >= end || r->lcn + r->length <= base)) room = r;
      r = r->next == job->free_regions ? nullptr : r->next;
    }
    if (!room || !move_piece(file, c.vcn, c.length, room->lcn, job)) return false;
    to_place.push_back(c);
  }
  std::sort(to_place.begin(), to_place.end(), [](const layout_piece& a, const layout_piece& b) { return a.vcn < b.vcn; });
  for (const layout_piece& c : to_place)
    if (!move_piece(file, c.vcn, c.length, place_of(c), job)) return false;
  return file->disposition.fragments == 1;
}

}  // namespace

uint64_t clusters_to_defragment(job_context* job) {
  uint64_t clusters = 0;
  for_each_fragmented(job, [&](nvx_filelist_entry* file) {
    if (pass_handles(file, job)) clusters += file->disposition.clusters;
  });
  return clusters;
}

int defrag_routine(job_context* job) {
  live_progress& p = job->progress;
  nvx_trace_banner(0, 0, "INFO:  defragmentation pass #%u", p.pass_number.load());
  p.current_operation = OP_DEFRAGMENTATION;
  p.moved_clusters = 0;
  reload_free_regions(job);
  clear_file_flags(job, EF_ALREADY_PROCESSED);
  if (open_volume_for_moves(job) < 0) {
    p.pass_number++;
    return -1;
  }
  p.clusters_to_process = clusters_to_defragment(job) + p.processed_clusters.load();

  const uint64_t cluster = job->volume.bytes_per_cluster;
  uint64_t files = 0;
  pass_counts entirely, partially;
  for_each_fragmented(job, [&](nvx_filelist_entry* file) {
    if (pass_handles(file, job)) {
      const uint64_t before = p.moved_clusters.load();
      const bool whole = file->disposition.clusters * cluster < 2 * job->settings.fragment_size_threshold ||
                         (job->fs_type == FS_NTFS && job->win_version < 51);
      const bool in_place = defragment_around_largest_piece(file, job, whole);
      bool done = in_place;
      if (in_place || !can_move(file, job) || file->disposition.fragments <= 1) {
        // Made whole where it lies, or a failed move there leaves it to the second chance.
      } else if (whole) {
        const uint64_t length = file->disposition.clusters;
        if (nvx_free_region* region = find_first_free_region(job, 0, length))
          done = move_piece(file, file->disposition.blockmap->vcn, length, region->lcn, job);
      } else {
        done = defragment_partially(file, job);
      }
      if (done) {
        const uint64_t moved = p.moved_clusters.load() - before;
        pass_counts& kind = whole || in_place ? entirely : partially;
        files++;
        kind.files++, kind.clusters += moved;
      }
    }
    file->engine_flags |= EF_ALREADY_PROCESSED;
  });

  // The first group's clusters are all the pass moved, also for files whose move failed part-way.
  trace_group("", files, p.moved_clusters.load(), job);
  trace_group(" entirely", entirely.files, entirely.clusters, job);
  trace_group(" partially", partially.files, partially.clusters, job);
  clear_file_flags(job, EF_ALREADY_PROCESSED);
  close_volume_for_moves(job);
  p.pass_number++;
  return 0;
}

namespace {

// Passes until one moves nothing (or only one without JOB_FLAG_REPEAT); 1 when the sequence
// should end because no file is left fragmented.
int run_passes(job_context* job, int* result) {
  for (;;) {
    if (job_termination_check(job)) return 0;
    int pass = defrag_routine(job);
    if (pass == 0) *result = 0;
    if (pass < 0 || job->progress.moved_clusters.load() == 0) return 0;
    if (!(job->settings.job_flags & JOB_FLAG_REPEAT)) return 0;
    if (job->progress.fragmented.load() == 0) return 1;
  }
}

}  // namespace

int defrag_sequence(job_context* job) {
  if (job->progress.fragmented.load() == 0) return 0;
  int result = -1;
  if (run_passes(job, &result)) return result;
  job_settings& s = job->settings;
  if (job->progress.fragmented.load() && s.fragment_size_threshold == kFragmentSizeNotSet) {
    s.fragment_size_threshold = kPartialThreshold;
    s.partial_defrag = 1;
    nvx_trace(0, "INFO:  %s: partial defragmentation: fragment size threshold = %llu", "defrag_sequence",
              static_cast<unsigned long long>(s.fragment_size_threshold));
    run_passes(job, &result);
    s.fragment_size_threshold = kFragmentSizeNotSet;
    s.partial_defrag = 0;
  }
  return result;
}

int run_defragmentation(job_context* job) {
  if (job->job_kind == JK_DEFRAGMENT) {
    int analysed = run_analysis(job);
    if (analysed < 0) return analysed;
    if (!check_fragmentation_level(job)) return 0;
    job->progress.processed_clusters = 0;
    job->progress.clusters_to_process = 0;
  }
  nvx_trace_banner(0, 0, "INFO:  %s of %c: started", "defragmentation", job->volume_letter);
  job->progress_trigger = 0;
  const uint64_t start = nvx_xtime();
  int result = defrag_sequence(job) == 0 ? 0 : -1;

  bool second_chance = false;
  for_each_fragmented(job, [&](nvx_filelist_entry* file) {
    if (file->engine_flags & EF_MOVING_FAILED) second_chance = true;
    file->engine_flags &= ~EF_MOVING_FAILED;
  });
  if (second_chance && defrag_sequence(job) == 0) result = 0;

  trace_completion_time("defragmentation", start, job);
  return job_termination_check(job) ? 0 : result;
}
