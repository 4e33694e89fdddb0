#include "defrag/engine/defragmentation.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "defrag/engine/analysis.h"
#include "defrag/engine/cluster_owners.h"
#include "defrag/engine/dispositions.h"
#include "defrag/engine/file_checks.h"
#include "defrag/engine/free_space.h"
#include "defrag/engine/job_map.h"
#include "defrag/engine/job_pass.h"
#include "defrag/engine/job_reports.h"
#include "defrag/engine/move_file.h"
#include "defrag/engine/move_rules.h"
#include "defrag/engine/rb_tree.h"
#include "defrag/engine/reserved_spans.h"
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

// What a pass keeps while it walks the list: its counts, and who holds which clusters, read at
// the first need and kept up to date with the pass's moves.
struct pass_state {
  job_context* job;
  uint64_t files = 0;
  pass_counts entirely, partially;
  uint64_t counted_clusters = 0;  // moved clusters already counted for files cleared out of the way
  reserved_spans reserved;         // of the files still to come
  // Free clusters for at least half of what the pass moves: a file may wait for others, and
  // sparse and compressed files in pieces may move out of another's way.
  bool room_to_wait = false;
  std::optional<cluster_owners> owners;
  // Clusters the pass's moves freed where the file system keeps them until a fresh reading:
  // [lcn, end) by LCN, none overlapping.
  std::map<uint64_t, uint64_t> freed;
  cluster_owners& owners_now() {
    if (!owners) owners.emplace(job);
    return *owners;
  }
  uint64_t freed_in(uint64_t from, uint64_t to) const {
    uint64_t clusters = 0;
    auto r = freed.upper_bound(from);
    if (r != freed.begin()) --r;
    for (; r != freed.end() && r->first < to; ++r)
      if (std::max(r->first, from) < std::min(r->second, to))
        clusters += std::min(r->second, to) - std::max(r->first, from);
    return clusters;
  }
};

// Keeps the clusters of `before` that `after` no longer holds as freed.
void keep_freed(pass_state& pass, const std::vector<layout_piece>& before, const std::vector<layout_piece>& after) {
  auto spans = [](const std::vector<layout_piece>& pieces) {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    for (const layout_piece& p : pieces)
      if (p.length) out.push_back({p.lcn, p.lcn + p.length});
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<std::pair<uint64_t, uint64_t>> old_spans = spans(before), new_spans = spans(after);
  size_t first = 0;
  for (const auto& [low, high] : old_spans) {
    while (first < new_spans.size() && new_spans[first].second <= low) first++;
    uint64_t at = low;
    for (size_t k = first; k < new_spans.size() && new_spans[k].first < high; k++) {
      if (new_spans[k].first > at) pass.freed[at] = new_spans[k].first;
      at = std::max(at, new_spans[k].second);
    }
    if (at < high) pass.freed[at] = high;
  }
}

// Moves a piece of a file; the success and failure lines of the pass.
bool move_piece(nvx_filelist_entry* file, uint64_t vcn, uint64_t length, uint64_t target, pass_state& pass) {
  job_context* job = pass.job;
  // A move that lands elsewhere replaces the whole window of extents it touched: the owners
  // follow that window, not only the clusters asked for.
  uint64_t from = vcn, span = length;
  const bool kept = !freed_clusters_free_at_once(job);
  std::vector<layout_piece> before;
  if (pass.owners || kept) {
    if (const map_window window = window_of_move(file, vcn, length); window.first) {
      from = window.first->vcn;
      span = window.last->vcn + window.last->length - from;
      if (kept) before = pieces_of(window);
    }
  }
  if (pass.owners) pass.owners->forget(file, from, span);
  const int moved = move_file(file, vcn, length, target, job);
  if (pass.owners) pass.owners->note(file, from, span);
  if (!before.empty() && file->disposition.blockmap)
    keep_freed(pass, before, pieces_of(window_of_move(file, from, span)));
  if (moved == 0) {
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

std::vector<uint64_t> rooms_outside(pass_state& pass, const std::vector<uint64_t>& lengths, uint64_t low,
                                    uint64_t high);

// Joins the small chains of a file into pieces of at least the threshold; true when a move
// succeeded.
bool defragment_partially(nvx_filelist_entry* file, pass_state& pass) {
  job_context* job = pass.job;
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
    if (const std::vector<uint64_t> room = rooms_outside(pass, {length}, 0, 0); !room.empty()) {
      if (move_piece(file, first_vcn, length, room[0], pass)) moved = true;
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

// Rooms for pieces of the given lengths, each the first in LCN order that keeps out of
// [low, high), of the rooms given before it and, while there is such room, of the spans
// reserved for files still to come; fewer than asked when one has none. One walk of the free
// regions, only as far as the first that serves, remembers the first room that would serve
// but for the reserved spans.
std::vector<uint64_t> rooms_outside(pass_state& pass, const std::vector<uint64_t>& lengths, uint64_t low,
                                    uint64_t high) {
  job_context* job = pass.job;
  std::vector<uint64_t> rooms;
  std::vector<std::pair<uint64_t, uint64_t>> taken;  // the rooms given, [lcn, end) in LCN order
  for (uint64_t length : lengths) {
    auto place_in_part = [&](uint64_t from, uint64_t to, bool keep_clear) -> std::optional<uint64_t> {
      if (from >= to) return std::nullopt;
      if (keep_clear) return pass.reserved.first_clear(from, to, length);
      return to - from >= length ? std::optional<uint64_t>(from) : std::nullopt;
    };
    // [from, to) less the rooms given.
    auto place_in = [&](uint64_t from, uint64_t to, bool keep_clear) -> std::optional<uint64_t> {
      for (const auto& [t_lcn, t_end] : taken) {
        if (t_end <= from) continue;
        if (t_lcn >= to) break;
        if (std::optional<uint64_t> at = place_in_part(from, std::min(t_lcn, to), keep_clear)) return at;
        from = std::max(from, t_end);
      }
      return place_in_part(from, to, keep_clear);
    };
    std::optional<uint64_t> clear, fallback;
    search_free_regions(job, [&](nvx_free_region* r, nvx_free_region**) {
      const uint64_t r_end = r->lcn + r->length;
      const std::pair<uint64_t, uint64_t> parts[] = {{r->lcn, std::min(r_end, low)}, {std::max(r->lcn, high), r_end}};
      for (const auto& [from, to] : parts) {
        if (!fallback) fallback = place_in(from, to, false);
        if (fallback && (clear = place_in(from, to, true))) return true;
      }
      return false;
    });
    const std::optional<uint64_t> room = clear ? clear : fallback;
    if (!room) break;
    rooms.push_back(*room);
    const std::pair<uint64_t, uint64_t> given{*room, *room + length};
    taken.insert(std::upper_bound(taken.begin(), taken.end(), given), given);
  }
  return rooms;
}

// Sparse and compressed data moves only in whole compression units, so such a file moves whole;
// encrypted data moves only for a handle that may read or write it, which the move's handle may
// not.
constexpr uint32_t kInUnits = NVX_FILE_ATTRIBUTE_SPARSE | NVX_FILE_ATTRIBUTE_COMPRESSED;
constexpr uint32_t kNotPlain = kInUnits | NVX_FILE_ATTRIBUTE_ENCRYPTED;

// Whether the pass moves the file whole rather than joining its small chains.
bool moved_whole(nvx_filelist_entry* file, job_context* job) {
  return file->disposition.clusters * job->volume.bytes_per_cluster < 2 * job->settings.fragment_size_threshold ||
         (job->fs_type == FS_NTFS && job->win_version < 51);
}

// Another file that may be moved whole out of a span another file is to take: plain data of
// one chain that the job may move, or a file in pieces that the pass has still to move whole
// (sparse and compressed ones too, which the pass moves whole in any case, while free room is
// ample: `in_units`); never a locked one, which would be found only after the files before it
// had moved. A file in pieces the thresholds or patterns leave out is never moved for another.
bool clearable(nvx_filelist_entry* f, job_context* job, bool in_units) {
  if (f->attributes & (NVX_FILE_ATTRIBUTE_ENCRYPTED | NVX_FILE_ATTRIBUTE_DIRECTORY)) return false;
  if (f->disposition.fragments > 1)
    return counts_as_fragmented(f) && pass_handles(f, job) && moved_whole(f, job) && !file_is_locked(f, job) &&
           ((f->attributes & kInUnits) ? in_units : !chains_without_holes(f).empty());
  return !(f->attributes & kInUnits) && f->disposition.fragments == 1 && can_move(f, job) && !file_is_mft(f, job) &&
         !file_is_locked(f, job);
}

// What clearing a file costs beyond what making it whole would anyway: a file in pieces keeps at
// best its largest piece in place, a sparse or compressed one nothing.
uint64_t clearing_cost(nvx_filelist_entry* f) {
  if (f->disposition.fragments <= 1) return f->disposition.clusters;
  if (f->attributes & kInUnits) return 0;
  uint64_t largest = 0;
  for (const layout_piece& c : chains_without_holes(f)) largest = std::max(largest, c.length);
  return largest;
}

enum class in_place { no, whole, waiting };

// Where a file in pieces would lie made whole around its largest piece: its chains, its first
// VCN and the span's first LCN; none for a file with holes, in one chain, or whose span would
// leave the volume.
struct whole_span {
  std::vector<layout_piece> chains;
  uint64_t start_vcn, base;
};

std::optional<whole_span> span_around_largest_piece(nvx_filelist_entry* file, job_context* job) {
  std::vector<layout_piece> chains = chains_without_holes(file);
  if (chains.size() < 2) return std::nullopt;
  const layout_piece* largest = &chains[0];
  for (const layout_piece& c : chains)
    if (c.length > largest->length) largest = &c;
  const uint64_t start_vcn = chains.front().vcn;
  if (largest->lcn < largest->vcn - start_vcn) return std::nullopt;
  const uint64_t base = largest->lcn - (largest->vcn - start_vcn);
  if (!check_region(job, base, file->disposition.clusters)) return std::nullopt;
  return whole_span{std::move(chains), start_vcn, base};
}

// Makes the file one chain around its largest piece, which stays where it is: every other
// piece moves to the place its position gives it beside that piece (pieces in the way go to
// free room elsewhere first, or straight to their place once that is free). Tried only when
// that moves fewer clusters than moving the whole file and the span the file will take holds
// nothing but free clusters and its own, or other files that cost less to move whole out of the
// span than the file would; these move first. Where freed clusters are kept until later, the
// file may wait (`may_wait`) for a fresh reading to find the clusters cleared, or freed by the
// pass's earlier moves, or for files in pieces still to come to leave its span. A file too large
// to move whole is done so only when it moves at most half of it; otherwise its small chains are
// joined as usual. Sparse and compressed files are left to those.
in_place defragment_around_largest_piece(nvx_filelist_entry* file, pass_state& pass, bool whole, bool may_wait) {
  job_context* job = pass.job;
  if (file->attributes & kInUnits) return in_place::no;
  const std::optional<whole_span> span = span_around_largest_piece(file, job);
  if (!span) return in_place::no;
  const std::vector<layout_piece>& chains = span->chains;
  const uint64_t start_vcn = span->start_vcn, clusters = file->disposition.clusters;
  const uint64_t base = span->base, end = base + clusters;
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
  const uint64_t budget = whole ? clusters : clusters / 2 + 1;
  if (cost >= budget) return in_place::no;
  // A free list that disagrees with the maps (free clusters the file's own) makes no clearing.
  const uint64_t free_now = free_clusters_in(job, base, end);
  if (own_in_span + free_now > clusters) return in_place::no;
  const uint64_t held = clusters - own_in_span - free_now;
  if (held) {
    // Clearing goes ahead only when every file in the span has room elsewhere and the file's own
    // pieces then go straight to their places, so that it ends with the file whole.
    // A file gets one clearing per job: a pass that cleared for a file left in pieces cannot
    // recur, so the passes end.
    if (!in_the_way.empty() || (file->attributes & kNotPlain) || (file->engine_flags & EF_CLEARED_FOR) ||
        file_is_locked(file, job))
      return in_place::no;
    // Without the wait, what a clearing frees must be free again at once.
    if (!may_wait && !freed_clusters_free_at_once(job)) return in_place::no;
    const std::vector<cluster_owners::holder> others = pass.owners_now().holders(base, end, file);
    uint64_t known = 0, still_to_come = 0;
    for (const cluster_owners::holder& h : others) {
      if (!clearable(h.file, job, pass.room_to_wait)) return in_place::no;
      const uint64_t clearing = clearing_cost(h.file);
      known += h.clusters, cost += clearing;
      if (h.file->disposition.fragments > 1 && !(h.file->engine_flags & EF_ALREADY_PROCESSED))
        still_to_come += clearing;
    }
    // Clusters held neither by a file in the list nor freed by this pass (a file made after the
    // scan, lost clusters, a reserved zone) may never be had; freed ones come with a fresh reading.
    const uint64_t freed = pass.freed_in(base, end);
    if (known + freed != held) return in_place::no;
    if (cost >= budget) {
      // Files in pieces whose turn is still to come may leave the span then (moved whole, or made
      // whole around their own largest pieces): where the clearing would pay without them, the
      // file waits for them. Only where freed clusters are handed out at once, so that its second
      // turn may clear what is left, and while free room is ample, so that a later whole move
      // still finds room.
      if (may_wait && pass.room_to_wait && freed_clusters_free_at_once(job) && still_to_come &&
          cost - still_to_come < budget)
        return in_place::waiting;
      return in_place::no;
    }
    std::vector<uint64_t> lengths;
    for (const cluster_owners::holder& h : others) lengths.push_back(h.file->disposition.clusters);
    const std::vector<uint64_t> rooms = rooms_outside(pass, lengths, base, end);
    if (rooms.size() != others.size()) return in_place::no;
    if (!others.empty()) file->engine_flags |= EF_CLEARED_FOR;
    for (size_t i = 0; i < others.size(); i++) {
      nvx_filelist_entry* other = others[i].file;
      const bool in_pieces = other->disposition.fragments > 1;
      pass.reserved.remove(other);
      const uint64_t before = job->progress.moved_clusters.load();
      if (!move_piece(other, other->disposition.blockmap->vcn, other->disposition.clusters, rooms[i], pass))
        return in_place::no;
      if (in_pieces) {
        // Moved whole, as its own turn would have done: it counts as defragmented entirely.
        const uint64_t moved = job->progress.moved_clusters.load() - before;
        pass.files++, pass.entirely.files++, pass.entirely.clusters += moved, pass.counted_clusters += moved;
      }
    }
    // Where freed clusters are kept until later, the file waits for a fresh reading.
    if (freed) return in_place::waiting;
    if (own_in_span + free_clusters_in(job, base, end) != clusters) return may_wait ? in_place::waiting : in_place::no;
  }
  for (const layout_piece& c : in_the_way) {
    // A place another piece has just left shows as free only where the file system hands freed
    // clusters out at once: then one move instead of two.
    if (free_clusters_in(job, place_of(c), place_of(c) + c.length) == c.length) {
      if (!move_piece(file, c.vcn, c.length, place_of(c), pass)) return in_place::no;
      continue;
    }
    const std::vector<uint64_t> room = rooms_outside(pass, {c.length}, base, end);
    if (room.empty() || !move_piece(file, c.vcn, c.length, room[0], pass)) return in_place::no;
    to_place.push_back(c);
  }
  std::sort(to_place.begin(), to_place.end(), [](const layout_piece& a, const layout_piece& b) { return a.vcn < b.vcn; });
  for (const layout_piece& c : to_place)
    if (!move_piece(file, c.vcn, c.length, place_of(c), pass)) return in_place::no;
  return file->disposition.fragments == 1 ? in_place::whole : in_place::no;
}

// One file of the pass: made whole where it lies, moved whole, or its small chains joined, and
// counted when done; true when it waits for clusters it freed.
bool defragment_file(nvx_filelist_entry* file, pass_state& pass, bool may_wait) {
  job_context* job = pass.job;
  const uint64_t before = job->progress.moved_clusters.load() - pass.counted_clusters;
  const bool whole = moved_whole(file, job);
  const in_place result = defragment_around_largest_piece(file, pass, whole, may_wait);
  if (result == in_place::waiting) return true;
  bool done = result == in_place::whole;
  if (done || !can_move(file, job) || file->disposition.fragments <= 1) {
    // Made whole where it lies, or a failed move there leaves it to the second chance.
  } else if (whole) {
    const uint64_t length = file->disposition.clusters;
    const std::vector<uint64_t> room = rooms_outside(pass, {length}, 0, 0);
    if (!room.empty()) done = move_piece(file, file->disposition.blockmap->vcn, length, room[0], pass);
  } else {
    done = defragment_partially(file, pass);
  }
  if (done) {
    pass_counts& kind = whole || result == in_place::whole ? pass.entirely : pass.partially;
    pass.files++;
    kind.files++, kind.clusters += job->progress.moved_clusters.load() - pass.counted_clusters - before;
  }
  return false;
}

}  // namespace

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

  // The list as the pass begins: a file moved out of another's way leaves the list (and may
  // come back) while the walk has still to reach it.
  std::vector<nvx_filelist_entry*> list, waiting;
  uint64_t to_defragment = 0;
  for_each_fragmented(job, [&](nvx_filelist_entry* file) {
    list.push_back(file);
    if (pass_handles(file, job)) to_defragment += file->disposition.clusters;
  });
  p.clusters_to_process = to_defragment + p.processed_clusters.load();
  pass_state pass{job};
  pass.room_to_wait = free_clusters_in(job, 0, job->volume.total_clusters) >= to_defragment / 2;
  auto reserve = [&](nvx_filelist_entry* file) {
    if (const std::optional<whole_span> span = span_around_largest_piece(file, job))
      pass.reserved.add(file, span->base, span->base + file->disposition.clusters);
  };
  for (nvx_filelist_entry* file : list)
    if (pass_handles(file, job) && !(file->attributes & kNotPlain)) reserve(file);
  for (nvx_filelist_entry* file : list) {
    if (job_termination_check(job)) break;
    pass.reserved.remove(file);
    if (pass_handles(file, job) && defragment_file(file, pass, true)) {
      // Its span stays set aside until its second turn.
      reserve(file);
      waiting.push_back(file);
      continue;
    }
    file->engine_flags |= EF_ALREADY_PROCESSED;
  }
  // Files waiting for the clusters they cleared find them in a fresh reading, or move as usual.
  if (!waiting.empty()) {
    reload_free_regions(job);
    pass.freed.clear();
  }
  for (nvx_filelist_entry* file : waiting) {
    if (job_termination_check(job)) break;
    pass.reserved.remove(file);
    if (pass_handles(file, job)) defragment_file(file, pass, false);
    file->engine_flags |= EF_ALREADY_PROCESSED;
  }

  // The first group's clusters are all the pass moved, also for files whose move failed part-way.
  trace_group("", pass.files, p.moved_clusters.load(), job);
  trace_group(" entirely", pass.entirely.files, pass.entirely.clusters, job);
  trace_group(" partially", pass.partially.files, pass.partially.clusters, job);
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
