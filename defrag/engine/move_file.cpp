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

std::vector<range> ranges_of(nvx_extent* map) {
  std::vector<range> out;
  if (nvx_extent* e = map) {
    do {
      out.push_back({e->lcn, e->length});
      e = e->next;
    } while (e != map);
  }
  std::sort(out.begin(), out.end(), [](const range& a, const range& b) { return a.lcn < b.lcn; });
  return out;
}

// The clusters of `from` that `taken` does not hold.
std::vector<range> ranges_not_in(const std::vector<range>& from, const std::vector<range>& taken) {
  std::vector<range> out;
  for (range r : from) {
    uint64_t at = r.lcn, end = r.lcn + r.length;
    for (const range& t : taken) {
      uint64_t t_end = t.lcn + t.length;
      if (t_end <= at || t.lcn >= end) continue;
      if (t.lcn > at) out.push_back({at, t.lcn - at});
      at = std::max(at, t_end);
    }
    if (at < end) out.push_back({at, end - at});
  }
  return out;
}

// The LCN of virtual cluster `vcn` in a map, or ~0 for a hole.
uint64_t lcn_at(nvx_extent* map, uint64_t vcn) {
  nvx_filelist_entry probe{};
  probe.disposition.blockmap = map;
  nvx_extent* e = get_first_block_of_cluster_chain(&probe, vcn);
  return e ? e->lcn + (vcn - e->vcn) : ~0ULL;
}

// Of the `length` clusters of data from `vcn` on (holes between extents stepped over, as the
// move requests do), those whose place differs between the two maps.
uint64_t clusters_moved(nvx_extent* before, nvx_extent* after, uint64_t vcn, uint64_t length) {
  uint64_t moved = 0;
  if (nvx_extent* e = before) {
    do {
      for (uint64_t i = e->vcn < vcn ? std::min(vcn - e->vcn, e->length) : 0; i < e->length && length; i++, length--)
        moved += lcn_at(after, e->vcn + i) != e->lcn + i;
      e = e->next;
    } while (e != before && length);
  }
  return moved;
}

void for_each_extent(nvx_extent* map, void (*call)(job_context*, nvx_filelist_entry*, nvx_extent*), job_context* job,
                     nvx_filelist_entry* file) {
  if (nvx_extent* e = map) {
    do {
      nvx_extent* next = e->next;
      call(job, file, e);
      e = next;
    } while (e != map);
  }
}

int colour_of(nvx_filelist_entry* file, job_context* job) {
  return file_is_mft(file, job) ? CELL_MFT : file_cell_colour(file);
}

int move_file_body(nvx_filelist_entry* file, uint64_t vcn, uint64_t length, uint64_t target, job_context* job) {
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

  nvx_filelist_entry desired;
  calculate_file_disposition(file, vcn, length, target, &desired);
  nvx_filelist_entry fresh = *file;
  fresh.disposition = nvx_disposition{};
  bool elsewhere = false;
  if (job->settings.dry_run) {
    fresh.disposition = desired.disposition;
  } else {
    // Read whatever the user asks meanwhile: after requests that may have moved clusters,
    // the map must be read to the end.
    int read = nvx_ftw_dump_file(&fresh, nullptr, nullptr);
    bool unreadable = read < 0 || !fresh.disposition.blockmap;
    bool unchanged = !unreadable && compare_file_dispositions(&fresh, file) == 0;
    if (unreadable || unchanged) {
      // Where the clusters are is unknown, or nothing moved: the old map stays, and the
      // target is evidently not free.
      if (unreadable)
        nvx_trace(0, "ERROR: %s: cannot redump the file", kMoveFile);
      else
        nvx_trace(0, "ERROR: %s: nothing has been moved for %ls", kMoveFile, path);
      nvx_ring_destroy(&fresh.disposition.blockmap);
      nvx_ring_destroy(&desired.disposition.blockmap);
      file->engine_flags |= EF_MOVING_FAILED;
      job->free_regions = nvx_sub_volume_region(job->free_regions, target, length);
      return -1;
    }
    if (compare_file_dispositions(&fresh, &desired) != 0) {
      nvx_trace(0, "ERROR: %s: new file disposition differs from desired one for %ls", kMoveFile, path);
      DbgPrintBlocksOfFile(fresh.disposition.blockmap);
      elsewhere = true;
    }
    nvx_ring_destroy(&desired.disposition.blockmap);
  }
  job->progress.moved_clusters += clusters_moved(d.blockmap, fresh.disposition.blockmap, vcn, length);

  if (was_fragmented) truncate_fragmented_files_list(job, file);
  if (elsewhere) file->engine_flags |= EF_MOVING_FAILED;
  fresh.engine_flags = file->engine_flags & ~EF_IGNORED;
  if (has_only_large_fragments(&fresh, job) || below_fragments_threshold(job, &fresh) ||
      over_file_size_threshold(&fresh, job))
    fresh.engine_flags |= EF_IGNORED;
  file->engine_flags = fresh.engine_flags;

  // The map: every old cluster leaves its colour, every new one takes the new colour.
  const int new_colour = colour_of(&fresh, job);
  std::vector<range> old_ranges = ranges_of(d.blockmap), new_ranges = ranges_of(fresh.disposition.blockmap);
  for (const range& r : old_ranges) paint_map_region(job, r.lcn, r.length, CELL_FREE, old_colour);
  for (const range& r : new_ranges) {
    paint_map_region(job, r.lcn, r.length, new_colour, CELL_FREE);
    job->free_regions = nvx_sub_volume_region(job->free_regions, r.lcn, r.length);
  }
  // NTFS keeps clusters freed by a move until later: only a fresh reading finds them again.
  if (job->fs_type != FS_NTFS || job->settings.dry_run)
    for (const range& r : ranges_not_in(old_ranges, new_ranges))
      job->free_regions = nvx_add_volume_region(job->free_regions, r.lcn, r.length);
  // A request refused part-way may have met another writer in the target: until the free
  // space is read again, none of the target counts as free.
  if (elsewhere) job->free_regions = nvx_sub_volume_region(job->free_regions, target, length);

  const bool fragmented_now = counts_as_fragmented(&fresh);
  const uint64_t new_fragments = fresh.disposition.fragments;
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

  if (job->file_blocks_tree)
    for_each_extent(d.blockmap, [](job_context* j, nvx_filelist_entry*, nvx_extent* e) {
      remove_block_from_file_blocks_tree(j, e);
    }, job, file);
  nvx_ring_destroy(&d.blockmap);
  d = fresh.disposition;
  if (job->file_blocks_tree && d.blockmap) {
    nvx_extent* e = d.blockmap;
    do {
      if (add_block_to_file_blocks_tree(job, file, e) < 0) break;
      e = e->next;
    } while (e != d.blockmap);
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

int move_file(nvx_filelist_entry* file, uint64_t vcn, uint64_t length, uint64_t target, job_context* job) {
  uint64_t start = nvx_xtime();
  job->last_move_status = 0;
  int result = move_file_body(file, vcn, length, target, job);
  job->moving_time += nvx_xtime() - start;
  return result;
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
