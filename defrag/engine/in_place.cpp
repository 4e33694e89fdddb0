#include "defrag/engine/in_place.h"

#include <algorithm>
#include <vector>

#include "defrag/engine/dispositions.h"
#include "defrag/engine/file_blocks.h"
#include "defrag/engine/file_checks.h"
#include "defrag/engine/free_space.h"
#include "defrag/engine/job_pass.h"
#include "defrag/engine/job_reports.h"
#include "defrag/engine/move_file.h"
#include "defrag/engine/move_rules.h"
#include "defrag/engine/optimization.h"
#include "defrag/engine/rb_tree.h"
#include "defrag/native/nvx_time.h"
#include "defrag/native/nvx_trace.h"

namespace {

bool is_directory(const nvx_filelist_entry* file) { return file->attributes & NVX_FILE_ATTRIBUTE_DIRECTORY; }

// Why the in-place work ends with the rest of the file where it was.
enum class stays { still_in_use, block_stays, piece_too_large, no_room_continues };

void trace_stays(const nvx_filelist_entry* file, stays why) {
  constexpr char kName[] = "defragment_file_in_place";
  switch (why) {
    case stays::still_in_use:
      nvx_trace(0, "INFO:  %s: the clusters behind the part of %ls in place are still in use: it stays as it is",
                kName, file->path);
      break;
    case stays::block_stays:
      nvx_trace(0, "INFO:  %s: a block behind the part of %ls in place cannot be moved: it stays as it is", kName,
                file->path);
      break;
    case stays::piece_too_large:
      nvx_trace(0,
                "INFO:  %s: the block behind the part of %ls in place is a piece of a fragmented file that would "
                "have no free room left to come together: it stays as it is",
                kName, file->path);
      break;
    case stays::no_room_continues:
      nvx_trace(0, "INFO:  %s: no free room continues the part of %ls in place: it stays as it is", kName,
                file->path);
      break;
  }
}

// Whether some free region still holds the whole of `file` once `length` clusters have gone to
// `taken`, the region a move to the back fills from its end.
bool free_region_holds(job_context* job, const nvx_filelist_entry* file, const nvx_free_region* taken,
                       uint64_t length) {
  if (nvx_free_region* first = job->free_regions) {
    const nvx_free_region* r = first;
    do {
      if ((r == taken ? r->length - length : r->length) >= file->disposition.clusters) return true;
      r = r->next;
    } while (r != first);
  }
  return false;
}

// One round's walk over the blocks behind the part already in place: it passes over the file's
// own next parts and clears a window of other blocks for the next piece.
struct in_place_round {
  nvx_filelist_entry* file;
  job_context* job;
  uint64_t first_lcn;
  uint64_t& remaining;
  uint64_t& target;
  uint64_t& next_vcn;
  uint64_t destination_lcn = 0, destination_length = 0;
  bool has_destination = false;

  enum outcome { go_on, end };

  outcome walk(uint64_t limit) {
    uint64_t to_clear = remaining, window = 0, cleared = 0;
    while (to_clear && !job_termination_check(job)) {
      uint64_t position = target;
      nvx_filelist_entry* owner = nullptr;
      nvx_extent* found = find_first_block(job, &position, 0, &owner);
      if (!found || found->lcn >= limit) break;
      const block_place block{found->vcn, found->lcn, found->length};
      if (!cleared && owner == file && block.vcn == next_vcn) {
        if (remaining <= block.length || found->next == file->disposition.blockmap) {
          remaining = 0;
          return end;
        }
        remaining -= block.length;
        to_clear = block.length < to_clear ? to_clear - block.length : 0;
        next_vcn = found->next->vcn;
        target = block.lcn + block.length;
        continue;
      }
      if (cleared && (block.lcn != window + cleared || owner == file)) break;
      // Room right behind the part in place that is neither free nor a block the job may move
      // is held by the file system: a window further on would not continue the part.
      if (!cleared && block.lcn != target) {
        trace_stays(file, stays::still_in_use);
        return end;
      }
      // The block goes with the rest of its cluster chain, so that the file it belongs to stays
      // in as many pieces.
      const layout_piece chain = chain_holding(owner, found);
      const block_place obstacle = chain.lcn == block.lcn ? block_place{chain.vcn, chain.lcn, chain.length} : block;
      const uint64_t n = obstacle.length;
      // Cutting the piece would leave its file in more pieces. Set apart whole for fewer clusters
      // than it holds, it must leave its fragmented file a free region to come together in, or
      // that file could only be made whole around the piece where it lies: then the piece stays.
      const uint64_t window_high = block.lcn + n - 1;
      if (n > to_clear && owner->disposition.fragments > 1) {
        const nvx_free_region* taken = back_region(job, n, first_lcn, window_high);
        if (taken && !free_region_holds(job, owner, taken, n)) {
          if (cleared) break;
          trace_stays(file, stays::piece_too_large);
          return end;
        }
      }
      const int result = move_range_to_back(job, owner, n, first_lcn, window_high, &obstacle);
      if (result == -1) return end;
      if (owner != file) owner->engine_flags |= EF_DISPLACED;
      if (result == -2) {
        if (cleared) break;
        // Behind a block that stays, the file's next piece would not continue the part in place.
        trace_stays(file, stays::block_stays);
        return end;
      }
      if (!cleared) window = block.lcn;
      cleared += n;
      destination_lcn = window, destination_length = cleared, has_destination = true;
      to_clear = n < to_clear ? to_clear - n : 0;
      target = window + cleared;
    }
    return go_on;
  }
};

}  // namespace

uint64_t advance_vcn(nvx_filelist_entry* file, uint64_t vcn, uint64_t count) {
  if (count == 0) return vcn;
  nvx_extent* first = file->disposition.blockmap;
  if (nvx_extent* e = first) {
    bool inside = false;
    do {
      if (!inside && e->vcn <= vcn && vcn - e->vcn < e->length) inside = true;
      if (inside) {
        const uint64_t available = e->vcn + e->length - vcn;
        if (count < available) return vcn + count;
        count -= available;
        if (e->next == first) {
          if (count == 0) return e->vcn + e->length;
          break;
        }
        vcn = e->next->vcn;
        if (count == 0) return vcn;
      }
      e = e->next;
    } while (e != first);
  }
  nvx_trace(0, "ERROR: %s: vcn calculation failed for %ls", "advance_vcn", file->path);
  return 0;
}

int defragment_file_in_place(nvx_filelist_entry* file, job_context* job, uint64_t* remaining_out) {
  uint64_t remaining = 0;
  if (remaining_out) *remaining_out = 0;
  nvx_extent* first = file->disposition.blockmap;
  if (!can_move(file, job) || file->disposition.fragments <= 1 || !first || first->next == first) return 0;
  if (file_is_locked(file, job)) return -1;
  job->progress.total_moves = 0;
  if (file->disposition.clusters <= first->length) return 0;
  remaining = file->disposition.clusters - first->length;
  uint64_t target = first->lcn + first->length, next_vcn = first->next->vcn;
  in_place_round round{file, job, first->lcn, remaining, target, next_vcn};

  while (remaining && !job_termination_check(job)) {
    reload_free_regions(job);
    if (!job->free_regions) break;
    round.has_destination = false;
    uint64_t limit = job->volume.total_clusters;
    if (nvx_free_region* region = find_first_free_region(job, target, 1)) {
      round.destination_lcn = region->lcn, round.destination_length = region->length;
      round.has_destination = true;
      limit = region->lcn;
    }
    const auto outcome = round.walk(limit);
    if (outcome == in_place_round::end) break;
    if (!round.has_destination) break;
    const uint64_t lcn = round.destination_lcn;
    const uint64_t n = std::min(remaining, round.destination_length);
    const uint64_t after = advance_vcn(file, next_vcn, n);
    // A piece that does not continue the part in place would leave the file in more pieces.
    const int moved = move_file_unsplit(file, next_vcn, n, lcn, job);
    if (moved == kMoveWouldSplit) {
      trace_stays(file, stays::no_room_continues);
      break;
    }
    if (moved < 0) {
      if (job->last_move_status != STATUS_ALREADY_COMMITTED) break;
      // The destination is still in use (clusters freed by a move wait for the file system):
      // a piece further on would not continue the part in place, so the work ends here and the
      // file stays a candidate for later moves.
      file->engine_flags &= ~EF_MOVING_FAILED;
      trace_stays(file, stays::still_in_use);
      break;
    }
    remaining -= n;
    target = lcn + n;
    job->progress.total_moves++;
    next_vcn = after;
    if (!after) break;
  }
  if (remaining_out) *remaining_out = remaining;
  return job_termination_check(job) || remaining == 0 ? 1 : -1;
}

int optimize_directories(job_context* job) {
  constexpr char kName[] = "optimize_directories";
  live_progress& p = job->progress;
  p.current_operation = OP_OPTIMIZATION;
  p.moved_clusters = 0;
  clear_file_flags(job, EF_ALREADY_PROCESSED);
  // Directories in one piece never make way for another one.
  if (nvx_filelist_entry* e = job->filelist) {
    do {
      if (is_directory(e) && e->disposition.fragments <= 1) e->engine_flags |= EF_ALREADY_PROCESSED;
      e = e->next;
    } while (e != job->filelist);
  }
  if (open_volume_for_moves(job) < 0) return -1;
  nvx_trace_banner(0, 0, "INFO:  %s of %c: started", "directories optimization", job->volume_letter);
  job->progress_trigger = 0;
  const uint64_t start = nvx_xtime();

  // The directories in the list's order, taken before any move: clearing room for one moves
  // other fragmented files, which leave the list and come back elsewhere.
  std::vector<nvx_filelist_entry*> directories;
  if (job->fragmented_files_list) {
    rb_cursor cursor{job->fragmented_files_list, nullptr};
    for (void* item = rb_cursor_next(&cursor); item; item = rb_cursor_next(&cursor))
      if (is_directory(static_cast<nvx_filelist_entry*>(item)))
        directories.push_back(static_cast<nvx_filelist_entry*>(item));
  }
  uint64_t optimized = 0;
  for (nvx_filelist_entry* directory : directories) {
    if (job_termination_check(job)) break;
    if (can_move(directory, job)) {
      uint64_t remaining = 0;
      // A stop also answers 1: only a directory that is whole behind its first part counts.
      if (defragment_file_in_place(directory, job, &remaining) > 0 && remaining == 0) optimized++;
    }
    directory->engine_flags |= EF_ALREADY_PROCESSED;
  }

  nvx_trace(0, "INFO:  %s: %llu directories optimized", kName, static_cast<unsigned long long>(optimized));
  trace_moved_clusters(kName, p.moved_clusters.load(), job);
  trace_completion_time("directories optimization", start, job);
  job->progress_trigger = 0;
  clear_file_flags(job, EF_ALREADY_PROCESSED);
  close_volume_for_moves(job);
  return 0;
}
