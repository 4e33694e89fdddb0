#include "defrag/engine/move_file.h"

#include <algorithm>
#include <vector>

#include "defrag/engine/dispositions.h"
#include "defrag/engine/file_blocks.h"
#include "defrag/engine/file_checks.h"
#include "defrag/engine/free_space.h"
#include "defrag/engine/fragmented_files.h"
#include "defrag/engine/job_map.h"
#include "defrag/native/filelist/nvx_defrag_open.h"
#include "defrag/native/nvx_file.h"
#include "defrag/native/nvx_io.h"
#include "defrag/native/nvx_ring.h"
#include "defrag/native/nvx_time.h"
#include "defrag/native/nvx_trace.h"

namespace {

constexpr char kMoveFile[] = "move_file";

struct range {
  uint64_t lcn, length;
};

std::vector<range> ranges_of(const std::vector<layout_piece>& pieces) {
  std::vector<range> out;
  for (const layout_piece& p : pieces) out.push_back({p.lcn, p.length});
  std::sort(out.begin(), out.end(), [](const range& a, const range& b) { return a.lcn < b.lcn; });
  return out;
}

// The clusters of `from` that `taken` does not hold; both sorted by LCN, neither overlapping
// itself: one merge over the two.
std::vector<range> ranges_not_in(const std::vector<range>& from, const std::vector<range>& taken) {
  std::vector<range> out;
  size_t t = 0;
  for (range r : from) {
    uint64_t at = r.lcn;
    const uint64_t end = r.lcn + r.length;
    while (t < taken.size() && taken[t].lcn + taken[t].length <= at) t++;
    for (size_t k = t; k < taken.size() && taken[k].lcn < end; k++) {
      if (taken[k].lcn > at) out.push_back({at, taken[k].lcn - at});
      at = std::max(at, taken[k].lcn + taken[k].length);
    }
    if (at < end) out.push_back({at, end - at});
  }
  return out;
}

// Of the clusters of `before`, those whose place differs in `after`; both cover the same VCNs
// in VCN order.
uint64_t clusters_moved(const std::vector<layout_piece>& before, const std::vector<layout_piece>& after) {
  uint64_t moved = 0;
  size_t j = 0;
  for (const layout_piece& b : before) {
    for (uint64_t vcn = b.vcn, end = b.vcn + b.length; vcn < end;) {
      while (j < after.size() && after[j].vcn + after[j].length <= vcn) j++;
      if (j == after.size() || after[j].vcn > vcn) {
        // Not in the new layout: counted as moved.
        const uint64_t until = j == after.size() ? end : std::min(end, after[j].vcn);
        moved += until - vcn;
        vcn = until;
        continue;
      }
      const layout_piece& a = after[j];
      const uint64_t n = std::min(end, a.vcn + a.length) - vcn;
      if (a.lcn + (vcn - a.vcn) != b.lcn + (vcn - b.vcn)) moved += n;
      vcn += n;
    }
  }
  return moved;
}

// Breaks in the volume between consecutive extents of `pieces` framed by the window's
// neighbours (each may be null): the window's share of the file's fragment count.
uint64_t breaks_in(const nvx_extent* before, const std::vector<layout_piece>& pieces, const nvx_extent* after) {
  uint64_t breaks = 0;
  bool has_previous = before != nullptr;
  uint64_t previous_end = before ? before->lcn + before->length : 0;
  for (const layout_piece& p : pieces) {
    if (has_previous && previous_end != p.lcn) breaks++;
    has_previous = true;
    previous_end = p.lcn + p.length;
  }
  if (after && has_previous && previous_end != after->lcn) breaks++;
  return breaks;
}

// The file's fragment count once the window's extents, `old_pieces`, are replaced by `new_pieces`.
uint64_t fragments_with(nvx_filelist_entry* file, map_window window, const std::vector<layout_piece>& old_pieces,
                        const std::vector<layout_piece>& new_pieces) {
  const nvx_disposition& d = file->disposition;
  const nvx_extent* before = window.first == d.blockmap ? nullptr : window.first->prev;
  const nvx_extent* after = window.last->next == d.blockmap ? nullptr : window.last->next;
  return d.fragments - breaks_in(before, old_pieces, after) + breaks_in(before, new_pieces, after);
}

// True when the pieces hold exactly the clusters of data of the window's VCNs.
bool covers_same_data(const std::vector<layout_piece>& a, const std::vector<layout_piece>& b) {
  std::vector<std::pair<uint64_t, uint64_t>> x, y;
  auto spans = [](const std::vector<layout_piece>& pieces, std::vector<std::pair<uint64_t, uint64_t>>& out) {
    for (const layout_piece& p : pieces) {
      if (!out.empty() && out.back().second == p.vcn)
        out.back().second += p.length;
      else
        out.push_back({p.vcn, p.vcn + p.length});
    }
  };
  spans(a, x);
  spans(b, y);
  return x == y;
}

// The file system's answer for the window's VCNs, cut to them; empty when it cannot be read
// or does not hold the same data.
std::vector<layout_piece> read_window(nvx_filelist_entry* file, const std::vector<layout_piece>& old_pieces) {
  std::vector<layout_piece> out;
  const uint64_t low = old_pieces.front().vcn, high = old_pieces.back().vcn + old_pieces.back().length;
  nvx_disposition read{};
  if (nvx_ftw_dump_range(file, low, high, &read) < 0) return out;
  if (nvx_extent* e = read.blockmap) {
    do {
      const uint64_t from = std::max(e->vcn, low), to = std::min(e->vcn + e->length, high);
      if (from < to) out.push_back({from, e->lcn + (from - e->vcn), to - from});
      e = e->next;
    } while (e != read.blockmap);
  }
  nvx_ring_destroy(&read.blockmap);
  if (!covers_same_data(out, old_pieces)) out.clear();
  return out;
}

// Puts `pieces` in the place of the window's extents; the file blocks tree follows. The new
// extents, or none when memory gave out (the map then stays as it was).
map_window replace_window(job_context* job, nvx_filelist_entry* file, map_window window,
                    const std::vector<layout_piece>& pieces) {
  nvx_disposition& d = file->disposition;
  // Inserted in front of the head, the first new extent becomes the map's head.
  nvx_extent* after = window.first == d.blockmap ? nullptr : window.first->prev;
  std::vector<nvx_extent*> added;
  for (const layout_piece& p : pieces) {
    nvx_extent* e = nvx_ring_insert(&d.blockmap, after);
    if (!e) {
      for (nvx_extent* x : added) nvx_ring_remove(&d.blockmap, x);
      return {};
    }
    e->vcn = p.vcn, e->lcn = p.lcn, e->length = p.length;
    added.push_back(e);
    after = e;
  }
  for (nvx_extent* e = window.first;;) {
    nvx_extent* next = e->next;
    const bool last = e == window.last;
    if (job->file_blocks_tree) remove_block_from_file_blocks_tree(job, e);
    nvx_ring_remove(&d.blockmap, e);
    if (last) break;
    e = next;
  }
  if (job->file_blocks_tree)
    for (nvx_extent* e : added)
      if (add_block_to_file_blocks_tree(job, file, e) < 0) break;
  return {added.front(), added.back()};
}

int colour_of(nvx_filelist_entry* file, job_context* job) {
  return file_is_mft(file, job) ? CELL_MFT : file_cell_colour(file);
}

// The extents that hold a move's range, as they are and as the move should leave them. Only
// these can change: the rest of the map, and its place in the trees, stays as it is, so a move
// costs what it moved.
struct planned_move {
  map_window window;
  std::vector<layout_piece> old_pieces, desired;
};

planned_move plan_of(nvx_filelist_entry* file, uint64_t vcn, uint64_t length, uint64_t target) {
  planned_move plan;
  plan.window = window_of_move(file, vcn, length);
  plan.old_pieces = pieces_of(plan.window);
  plan.desired = moved_pieces(plan.window, vcn, length, target);
  return plan;
}

int move_file_body(nvx_filelist_entry* file, uint64_t vcn, uint64_t length, uint64_t target, job_context* job,
                   const planned_move& plan) {
  if (!file) {
    nvx_trace(0, "ERROR: %s: invalid parameter", kMoveFile);
    return -1;
  }
  const wchar_t* path = file->path ? file->path : L"(null)";
  if (job->settings.dbgprint_level >= DBG_DETAILED) {
    nvx_trace(0, "INFO:  %s: %ls", kMoveFile, path);
    nvx_trace(0, "INFO:  %s: vcn = %llu, length = %llu, target = %llu", kMoveFile, static_cast<unsigned long long>(vcn),
              static_cast<unsigned long long>(length), static_cast<unsigned long long>(target));
  }
  nvx_disposition& d = file->disposition;
  if (length == 0) {
    nvx_trace(0, "ERROR: %s: move of zero number of clusters requested for %ls", kMoveFile, path);
    file->engine_flags |= EF_IMPROPER_STATE;
    return 0;
  }
  if (!d.clusters || !d.fragments || !d.blockmap) {
    file->engine_flags |= EF_IMPROPER_STATE;
    return 0;
  }
  nvx_extent* last = d.blockmap->prev;
  uint64_t map_end = last->vcn + last->length;
  if (vcn > map_end || length > map_end - vcn) {
    nvx_trace(0, "ERROR: %s: data move behind the end of the file requested for %ls", kMoveFile, path);
    DbgPrintBlocksOfFile(d.blockmap);
    file->engine_flags |= EF_IMPROPER_STATE;
    return -1;
  }
  if (!get_first_block_of_cluster_chain(file, vcn)) {
    nvx_trace(0, "ERROR: %s: data move out of file bounds requested for %ls", kMoveFile, path);
    file->engine_flags |= EF_IMPROPER_STATE;
    return -1;
  }
  if (!check_region(job, target, length)) {
    nvx_trace(0, "ERROR: %s: there is no sufficient free space available on target block for %ls", kMoveFile, path);
    file->engine_flags |= EF_IMPROPER_STATE;
    return -1;
  }
  const int old_colour = colour_of(file, job);
  const bool was_fragmented = counts_as_fragmented(file);
  const uint64_t old_fragments = d.fragments;

  HANDLE handle = nullptr;
  NTSTATUS status = nvx_defrag_fopen(file, &handle, DEFRAG_OPEN_MOVE);
  if (!NT_SUCCESS(status)) {
    nvx_set_last_status(status);
    nvx_trace(TRACE_NT_STATUS, "ERROR: %s: cannot open %ls", kMoveFile, path);
    file->engine_flags |= EF_LOCKED;
    paint_file(job, file, old_colour);
    return -1;
  }
  move_file_blocks(handle, file, vcn, length, target, job);
  nvx_io().close(handle);

  const map_window window = plan.window;
  const std::vector<layout_piece>& old_pieces = plan.old_pieces;
  const std::vector<layout_piece>& desired = plan.desired;
  std::vector<layout_piece> fresh;
  bool elsewhere = false;
  if (job->settings.dry_run) {
    fresh = desired;
  } else {
    fresh = read_window(file, old_pieces);
    const bool unreadable = fresh.empty();
    if (unreadable || same_layout(fresh, old_pieces)) {
      // Where the clusters are is unknown, or nothing moved: the old map stays, and the
      // target is evidently not free.
      if (unreadable)
        nvx_trace(0, "ERROR: %s: cannot redump the file", kMoveFile);
      else
        nvx_trace(0, "ERROR: %s: nothing has been moved for %ls", kMoveFile, path);
      file->engine_flags |= EF_MOVING_FAILED;
      job->free_regions = nvx_sub_volume_region(job->free_regions, target, length);
      return -1;
    }
    if (!same_layout(fresh, desired)) {
      nvx_trace(0, "ERROR: %s: new file disposition differs from desired one for %ls", kMoveFile, path);
      nvx_disposition shown{};
      for (const layout_piece& p : fresh) append_extent(&shown, p.vcn, p.lcn, p.length);
      DbgPrintBlocksOfFile(shown.blockmap);
      nvx_ring_destroy(&shown.blockmap);
      elsewhere = true;
    }
  }
  job->progress.moved_clusters += clusters_moved(old_pieces, fresh);

  if (was_fragmented) truncate_fragmented_files_list(job, file);
  if (elsewhere) file->engine_flags |= EF_MOVING_FAILED;
  const uint64_t new_fragments = fragments_with(file, window, old_pieces, fresh);
  const map_window placed = replace_window(job, file, window, fresh);
  if (!placed.first) {
    // Out of memory: the map no longer tells where the file lies, so the file leaves the job.
    nvx_trace(0, "ERROR: %s: not enough memory for %ls", kMoveFile, path);
    file->engine_flags |= EF_IMPROPER_STATE;
    if (was_fragmented) expand_fragmented_files_list(job, file);
    return -1;
  }
  d.fragments = new_fragments;
  // The analysis's rule, patterns included: a file left out stays out wherever it lands.
  file->engine_flags = (file->engine_flags & ~EF_IGNORED) | (exclusion_flags(file, job) & EF_IGNORED);

  // The map: the window's old clusters leave their colour, its new ones take the new colour,
  // and when the colour changed, so do the file's other extents.
  const int new_colour = colour_of(file, job);
  const std::vector<range> old_ranges = ranges_of(old_pieces), new_ranges = ranges_of(fresh);
  for (const range& r : old_ranges) paint_map_region(job, r.lcn, r.length, CELL_FREE, old_colour);
  for (const range& r : new_ranges) {
    paint_map_region(job, r.lcn, r.length, new_colour, CELL_FREE);
    job->free_regions = nvx_sub_volume_region(job->free_regions, r.lcn, r.length);
  }
  if (new_colour != old_colour)
    for (nvx_extent* e = placed.last->next; e != placed.first; e = e->next)
      paint_map_region(job, e->lcn, e->length, new_colour, old_colour);
  if (freed_clusters_free_at_once(job))
    for (const range& r : ranges_not_in(old_ranges, new_ranges))
      job->free_regions = nvx_add_volume_region(job->free_regions, r.lcn, r.length);
  // A request refused part-way may have met another writer in the target: until the free
  // space is read again, none of the target counts as free.
  if (elsewhere) job->free_regions = nvx_sub_volume_region(job->free_regions, target, length);

  const bool fragmented_now = counts_as_fragmented(file);
  live_progress& p = job->progress;
  if (was_fragmented && fragmented_now) {
    p.fragments += new_fragments - old_fragments;
    p.bad_fragments += new_fragments - old_fragments;
  } else if (fragmented_now) {
    p.fragmented++;
    p.fragments += new_fragments - 1;
    p.bad_fragments += new_fragments;
  } else if (was_fragmented) {
    p.fragmented--;
    p.fragments -= old_fragments - 1;
    p.bad_fragments -= old_fragments;
  }
  if (fragmented_now) expand_fragmented_files_list(job, file);
  return elsewhere ? -1 : 0;
}

}  // namespace

int move_file_clusters(nvx_filelist_entry* file, HANDLE handle, uint64_t vcn, uint64_t target, uint64_t count,
                       job_context* job) {
  const char* name = "move_file_clusters";
  if (job->settings.dbgprint_level >= DBG_DETAILED)
    nvx_trace(0, "INFO:  %s: sVcn: %llu,tLcn: %llu,n: %u", name, static_cast<unsigned long long>(vcn),
              static_cast<unsigned long long>(target), static_cast<unsigned>(count));
  if (job_termination_check(job)) return -1;
  if (job->settings.dry_run) return 0;
  uint64_t at_once = job->clusters_at_once ? job->clusters_at_once : 1;
  while (count) {
    if (job_termination_check(job)) return -1;
    uint64_t chunk = std::min<uint64_t>({count, at_once, 0xFFFFFFFFull});
    MOVE_FILE_DATA data = {};
    data.FileHandle = handle;
    data.StartingVcn.QuadPart = static_cast<LONGLONG>(vcn);
    data.StartingLcn.QuadPart = static_cast<LONGLONG>(target);
    data.ClusterCount = static_cast<DWORD>(chunk);
    ULONG_PTR returned = 0;
    NTSTATUS status = job->opened_volume ? nvx_io().fs_control(job->opened_volume->handle, FSCTL_MOVE_FILE, &data,
                                                               sizeof data, nullptr, 0, &returned)
                                         : STATUS_INVALID_HANDLE;
    job->last_move_status = status;
    if (!NT_SUCCESS(status)) {
      nvx_set_last_status(status);
      nvx_trace(TRACE_NT_STATUS, "ERROR: %s: cannot move file clusters of %ls", name, file->path);
      return -1;
    }
    job->progress.total_moves++;
    count -= chunk;
    vcn += chunk;
    target += chunk;
  }
  return 0;
}

void move_file_blocks(HANDLE handle, nvx_filelist_entry* file, uint64_t vcn, uint64_t length, uint64_t target,
                      job_context* job) {
  nvx_extent* first = file->disposition.blockmap;
  nvx_extent* e = get_first_block_of_cluster_chain(file, vcn);
  uint64_t remaining = length;
  while (e && remaining) {
    // Extents that follow each other in VCN go in one group.
    nvx_extent* last = e;
    uint64_t group_end = e->vcn + e->length;
    while (group_end - vcn < remaining && last->next != first && last->next->vcn == group_end) {
      last = last->next;
      group_end += last->length;
    }
    uint64_t n = std::min(group_end - vcn, remaining);
    if (move_file_clusters(file, handle, vcn, target, n, job) < 0) break;
    target += n;
    remaining -= n;
    if (last->next == first) break;
    e = last->next;
    vcn = e->vcn;
  }
  // Every cluster of the range counts once as processed, moved or not.
  job->progress.processed_clusters += length;
}

namespace {

int timed_move(nvx_filelist_entry* file, uint64_t vcn, uint64_t length, uint64_t target, job_context* job,
               const planned_move& plan) {
  uint64_t start = nvx_xtime();
  job->last_move_status = 0;
  int result = move_file_body(file, vcn, length, target, job, plan);
  job->moving_time += nvx_xtime() - start;
  return result;
}

}  // namespace

int move_file(nvx_filelist_entry* file, uint64_t vcn, uint64_t length, uint64_t target, job_context* job) {
  return timed_move(file, vcn, length, target, job, plan_of(file, vcn, length, target));
}

int move_file_unsplit(nvx_filelist_entry* file, uint64_t vcn, uint64_t length, uint64_t target, job_context* job) {
  const planned_move plan = plan_of(file, vcn, length, target);
  if (plan.window.first &&
      fragments_with(file, plan.window, plan.old_pieces, plan.desired) > file->disposition.fragments)
    return kMoveWouldSplit;
  return timed_move(file, vcn, length, target, job, plan);
}

bool freed_clusters_free_at_once(const job_context* job) {
  return job->fs_type != FS_NTFS || job->settings.dry_run;
}

void reload_free_regions(job_context* job) {
  if (job->settings.dry_run) return;
  uint64_t start = nvx_xtime();
  nvx_ring_destroy(&job->free_regions);
  job->free_regions = nvx_get_free_volume_regions(job->volume_letter, nullptr, nullptr);
  if (job->win_version < 51 && job->mft_zone_length)
    job->free_regions = nvx_sub_volume_region(job->free_regions, job->mft_zone_start, job->mft_zone_length);
  job->releasing_time += nvx_xtime() - start;
}
