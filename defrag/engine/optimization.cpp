/*
 * Reorders a volume by first pushing clusters to the back and then filling the cleared front with
 * files in sorted order. A tree of the candidate files fixes that order, and one cursor into it
 * lives across the passes, so a pass resumes at the file where the previous one ended. Two LCN
 * marks tie the halves together: the back mark tells how far the front was cleared, the front mark
 * where the next search for room begins. File flags record what is already placed or was refused
 * room. The entry point runs the analysis first, then directory, MFT and file steps, and a
 * defragmentation last.
 */
#include "defrag/engine/optimization.h"

#include <algorithm>

#include "defrag/engine/analysis.h"
#include "defrag/engine/defragmentation.h"
#include "defrag/engine/dispositions.h"
#include "defrag/engine/engine_tree.h"
#include "defrag/engine/file_blocks.h"
#include "defrag/engine/free_space.h"
#include "defrag/engine/in_place.h"
#include "defrag/engine/job_map.h"
#include "defrag/engine/job_pass.h"
#include "defrag/engine/job_reports.h"
#include "defrag/engine/mft_optimization.h"
#include "defrag/engine/move_file.h"
#include "defrag/engine/move_rules.h"
#include "defrag/engine/rb_tree.h"
#include "defrag/engine/sorted_order.h"
#include "defrag/native/nvx_ring.h"
#include "defrag/native/nvx_size.h"
#include "defrag/native/nvx_string.h"
#include "defrag/native/nvx_time.h"
#include "defrag/native/nvx_trace.h"

namespace {

constexpr uint64_t k20MiB = 20971520;

// Dispositions count clusters while the thresholds in the settings are bytes, so sizes go through
// here before they are compared.
uint64_t bytes_of(uint64_t clusters, job_context* job) { return clusters * job->volume.bytes_per_cluster; }

// Compares instead of subtracting: the difference of two 64-bit unsigned values does not fit the
// int a comparator returns.
int order(uint64_t a, uint64_t b) { return a < b ? -1 : a > b; }

}  // namespace

// Reads the head of the block map without a check, so the file must own at least one extent.
uint64_t first_lcn(const nvx_filelist_entry* file) { return file->disposition.blockmap->lcn; }

uint64_t start_moving_step(job_context* job, const char* step) {
  nvx_trace_banner(0, 0, "INFO:  %s of %c: started", step, job->volume_letter);
  job->progress_trigger = 0;
  // move_files_to_front reads this counter to learn whether its own call has moved anything yet,
  // so it has to start from zero in each step.
  job->progress.moved_clusters = 0;
  job->progress.total_moves = 0;
  const uint64_t start = nvx_xtime();
  reload_free_regions(job);
  return start;
}

bool is_fat_directory(nvx_filelist_entry* file, job_context* job) {
  return job->is_fat && (file->attributes & NVX_FILE_ATTRIBUTE_DIRECTORY);
}

bool is_candidate(nvx_filelist_entry* file, job_context* job) {
  // The size test is strict: a file exactly as large as the threshold is not reordered.
  return bytes_of(file->disposition.clusters, job) < job->settings.optimizer_size_threshold && can_move(file, job) &&
         !file_is_mft(file, job) && !is_fat_directory(file, job);
}

int compare_sorted_files(const void* a, const void* b, void* parameter) {
  auto* x = static_cast<const nvx_filelist_entry*>(a);
  auto* y = static_cast<const nvx_filelist_entry*>(b);
  const uint32_t flags = static_cast<job_context*>(parameter)->settings.sorting_flags;
  int result = 0;
  // The first flag that matches in this chain wins, so size outranks the times when several are
  // set. With none of them the result stays 0 and the path alone decides.
  if (flags & SORTING_SIZE)
    result = order(x->disposition.clusters, y->disposition.clusters);
  else if (flags & SORTING_C_TIME)
    result = order(static_cast<uint64_t>(x->creation_time), static_cast<uint64_t>(y->creation_time));
  else if (flags & SORTING_M_TIME)
    result = order(static_cast<uint64_t>(x->modification_time), static_cast<uint64_t>(y->modification_time));
  else if (flags & SORTING_A_TIME)
    result = order(static_cast<uint64_t>(x->access_time), static_cast<uint64_t>(y->access_time));
  // The path breaks ties, so different files of equal size or time keep separate places in the
  // tree. A null path sorts as an empty one.
  if (result == 0) result = nvx_wcsicmp(x->path ? x->path : L"", y->path ? y->path : L"");
  // Descending reverses the tie-break too: two files of 2 clusters each, a.dat and B.dat, then
  // come out as B.dat, a.dat.
  return (flags & SORTING_DESCENDING) ? -result : result;
}

void cut_off_group_of_files(job_context* job, rb_tree* tree, nvx_filelist_entry* first, uint64_t count,
                            uint64_t clusters) {
  const uint64_t limit = std::min(job->settings.optimizer_size_threshold, k20MiB);
  // A group must be either large or numerous to stay where it is. Twelve files of one 4 KiB
  // cluster pass by their count; five of them hold 20 KiB and are reordered like the rest.
  if (bytes_of(clusters, job) < limit && count < 10) return;
  rb_cursor cursor;
  void* item = rb_cursor_find(&cursor, tree, first);
  for (; item && count; count--, item = rb_cursor_next(&cursor)) {
    auto* file = static_cast<nvx_filelist_entry*>(item);
    // clusters_to_move_to_front leaves flagged files out of its estimate.
    file->engine_flags |= EF_OPTIMIZED;
    job->cut_off_clusters += file->disposition.clusters;
  }
  // A remainder means that the first file was not found or the tree ended before the group did.
  if (count) nvx_trace(0, "ERROR: %s: cannot find file in tree", "cut_off_group_of_files");
}

void cut_off_sorted_out_files(job_context* job, rb_tree* tree) {
  constexpr char kName[] = "cut_off_sorted_out_files";
  const uint64_t limit = std::min(job->settings.optimizer_size_threshold, k20MiB);
  nvx_trace_banner(0, 0, "INFO:  %s of %c: started", "cutting off sorted out files", job->volume_letter);
  job->progress_trigger = 0;
  const uint64_t start = nvx_xtime();
  job->cut_off_clusters = 0;

  // The group being gathered: files that lie back to back in the tree's order.
  nvx_filelist_entry *first = nullptr, *previous = nullptr;
  // c is the start LCN of the last file taken into the group and p that of the one before it; p
  // counts only while has_p is set.
  uint64_t count = 0, clusters = 0, c = 0, p = 0;
  bool has_p = false;
  auto start_group = [&](nvx_filelist_entry* f) {
    // A fragmented file cannot open a group. first then stays null, which also makes the old count
    // and clusters irrelevant.
    first = previous = f->disposition.fragments <= 1 ? f : nullptr;
    if (!first) return;
    count = 1, clusters = f->disposition.clusters, c = first_lcn(f), has_p = false;
  };
  rb_cursor cursor{tree, nullptr};
  for (void* item = rb_cursor_next(&cursor); item; item = rb_cursor_next(&cursor)) {
    auto* f = static_cast<nvx_filelist_entry*>(item);
    if (!first) {
      start_group(f);
      continue;
    }
    const uint64_t lcn = first_lcn(f);
    // A single step backwards is tolerated, but not a file in front of both its predecessors.
    // After starts 100 and 200, a file at 150 passes this test and one at 90 closes the group.
    bool closes = f->disposition.fragments > 1 || (has_p && lcn < p && lcn < c);
    if (!closes) {
      const uint64_t gap = lcn >= c ? lcn - c : c - lcn;
      // The gap runs from start to start, so it is measured against the size of whichever file
      // lies lower on the volume.
      const uint64_t reference = lcn >= c ? previous->disposition.clusters : f->disposition.clusters;
      // With 8 clusters at 100, a next file at 108 has gap 8 and joins, while one at 109 closes
      // the group. The limit caps the allowance, so a larger lower file ends the group even when
      // its neighbour touches it.
      closes = bytes_of(gap, job) > std::min(bytes_of(reference, job), limit);
    }
    if (closes) {
      if (count >= 2) cut_off_group_of_files(job, tree, first, count, clusters);
      // The file that closed one group is tried at once as the start of the next.
      start_group(f);
      continue;
    }
    count++, clusters += f->disposition.clusters, p = c, has_p = true, c = lcn, previous = f;
  }
  // The last group has no following file to close it, so it is handled after the loop.
  if (first && count >= 2) cut_off_group_of_files(job, tree, first, count, clusters);

  char size[32];
  nvx_bytes_to_hr(bytes_of(job->cut_off_clusters, job), 1, size, sizeof size);
  nvx_trace(0, "INFO:  %s: %llu clusters skipped", kName, static_cast<unsigned long long>(job->cut_off_clusters));
  nvx_trace(0, "INFO:  %s: %s skipped", kName, size);
  trace_completion_time("cutting off sorted out files", start, job);
}

// Answers 1 when the block has to leave the front. Files below the size threshold go whole; of
// larger ones, contiguous files stay and fragmented ones give up just the pieces below the
// fragment size threshold, or all pieces when that threshold is not set.
int must_move_to_back(job_context* job, const block_place& block, nvx_filelist_entry* file) {
  const job_settings& s = job->settings;
  if (bytes_of(file->disposition.clusters, job) < s.optimizer_size_threshold) return 1;
  if (file->disposition.fragments <= 1) return 0;
  if (s.fragment_size_threshold == kFragmentSizeNotSet) return 1;
  if (bytes_of(block.length, job) >= s.fragment_size_threshold) return 0;
  uint64_t count = 0;
  nvx_extent* chains = build_cluster_chains(file->disposition.blockmap, &count);
  // Holds when no chain contains the block: it is then moved. With a 2 MiB threshold, a 25 MiB
  // file in pieces of 1 and 24 MiB sends back the first and keeps the second.
  int answer = 1;
  if (nvx_extent* c = chains) {
    do {
      // The subtraction cannot wrap, because the test before it ensures that the chain starts at
      // or before the block.
      if (c->lcn <= block.lcn && block.lcn - c->lcn < c->length) {
        answer = bytes_of(c->length, job) < s.fragment_size_threshold;
        break;
      }
      c = c->next;
    } while (c != chains);
  }
  nvx_ring_destroy(&chains);
  return answer;
}

nvx_free_region* back_region(job_context* job, uint64_t length, uint64_t window_low, uint64_t window_high) {
  if (nvx_free_region* first = job->free_regions) {
    // The walk goes backwards from the ring's tail, so the regions have to be in ascending LCN
    // order for the first match to be the highest.
    nvx_free_region* r = first->prev;
    do {
      if (r->length >= length && (r->lcn > window_high || r->lcn + r->length <= window_low)) return r;
      r = r->prev;
    } while (r != first->prev);
  }
  return nullptr;
}

int move_range_to_back(job_context* job, nvx_filelist_entry* file, uint64_t length, uint64_t window_low,
                       uint64_t window_high, const block_place* block) {
  // Nothing to move counts as done.
  if (!length || !file || !block) return 0;
  // The highest region outside the window that holds the whole range: spread over several
  // regions, the range would leave its file in more pieces than it had.
  nvx_free_region* found = back_region(job, length, window_low, window_high);
  if (!found) return -1;
  // The range is put flush with the region's end, which keeps the free remainder in front of it in
  // one piece: 10 clusters in a region at 500 of length 40 go to 530.
  const uint64_t target = found->lcn + found->length - length;
  // Part of a longer run of the file (its extents can follow each other on the volume): moving
  // it alone would cut that run, so it is handled as a move that failed.
  return move_file_unsplit(file, block->vcn, length, target, job) < 0 ? -2 : 0;
}

void move_files_to_back(job_context* job, uint64_t* back_mark) {
  constexpr char kName[] = "move_files_to_back";
  live_progress& p = job->progress;
  const uint64_t start = start_moving_step(job, "file moving to end");
  uint64_t position = *back_mark;
  bool blocked = false;
  while (!job_termination_check(job)) {
    nvx_filelist_entry* owner = nullptr;
    nvx_extent* found = find_first_block(job, &position, FIND_SKIP_SPECIAL, &owner);
    if (!found) break;
    // The block goes with the rest of its cluster chain, so that its file is not cut into more
    // pieces; the scan goes on behind the chain.
    const layout_piece chain = chain_holding(owner, found);
    const block_place block{chain.vcn, chain.lcn, chain.length};
    // Advanced before the decision and the move, so a block that stays or fails to move is not
    // found again.
    position = std::max(position, block.lcn + block.length);
    if (!must_move_to_back(job, block, owner)) continue;
    // A window from 0 to the chain's last cluster admits regions behind the chain alone; for 10
    // clusters at 100, those starting at 110 or later. Clusters thus move towards the back and not
    // forwards.
    int result = move_range_to_back(job, owner, block.length, 0, block.lcn + block.length - 1, &block);
    if (result == 0) p.total_moves++;
    // With no room behind this chain the front is cleared just up to its start, and the next pass
    // resumes here. A failed move (-2) does not stop the scan.
    if (result == -1) {
      *back_mark = block.lcn;
      blocked = true;
      break;
    }
  }
  // No chain lacked room, so free regions anywhere on the volume may take front moves.
  if (!blocked) *back_mark = job->volume.total_clusters;
  trace_moved_clusters(kName, p.moved_clusters.load(), job);
  trace_completion_time("file moving to end", start, job);
}

void move_files_to_front(job_context* job, rb_cursor* cursor, uint64_t* front_mark, uint64_t back_mark) {
  constexpr char kName[] = "move_files_to_front";
  live_progress& p = job->progress;
  const uint64_t start = start_moving_step(job, "file moving to front");
  uint64_t skipped = 0;
  while (cursor->node && !job_termination_check(job)) {
    auto* file = static_cast<nvx_filelist_entry*>(cursor->node->item);
    if (!can_move(file, job) || file_is_mft(file, job) || is_fat_directory(file, job)) {
      rb_cursor_next(cursor);
      continue;
    }
    const uint64_t clusters = file->disposition.clusters;
    nvx_free_region* region = find_first_free_region(job, *front_mark, clusters);
    // A region that starts at or behind the back mark lies in the part not cleared yet, so it
    // counts as no room. The region's start alone is compared.
    if (region && region->lcn < back_mark) {
      const uint64_t lcn = region->lcn;
      if (move_file(file, file->disposition.blockmap->vcn, clusters, lcn, job) == 0) {
        p.total_moves++;
        // The mark keeps later files from landing in gaps before this one, which would break the
        // order. After 256 clusters go to 200 it is 201, and a following 4-cluster file lands at
        // 456. Files of 20 MiB or more leave it alone, so smaller ones may still fill the gaps
        // before them.
        if (bytes_of(clusters, job) < k20MiB) *front_mark = lcn + 1;
      }
      // Set after a failed move as well, so the cursor passes on and the file is not tried again.
      file->engine_flags |= EF_OPTIMIZED;
      rb_cursor_next(cursor);
      continue;
    }
    // No room in front of the back mark: the pass ends here, unless this call has only passed
    // over files that found no room before.
    if (!(file->engine_flags & EF_NO_FRONT_ROOM) && (skipped == 0 || p.moved_clusters.load() > 0)) {
      // The cursor stays on this file, so the next pass retries it after more clusters have gone
      // back. The flag makes a second refusal skip the file, which keeps the repeated passes from
      // stalling on it.
      file->engine_flags |= EF_NO_FRONT_ROOM;
      break;
    }
    // A call that has only skipped so far keeps trying later, perhaps smaller, files instead of
    // ending without a move.
    skipped++;
    rb_cursor_next(cursor);
  }
  trace_moved_clusters(kName, p.moved_clusters.load(), job);
  trace_completion_time("file moving to front", start, job);
}

uint64_t used_clusters_after(job_context* job, uint64_t lcn) {
  reload_free_regions(job);
  const uint64_t start = nvx_xtime();
  uint64_t free = 0;
  if (nvx_free_region* first = job->free_regions) {
    nvx_free_region* r = first;
    do {
      if (job_termination_check(job)) break;
      const uint64_t end = r->lcn + r->length;
      // A region that straddles lcn counts with its rear part. On 100 clusters with 20 free at 50,
      // asking from 60 gives 10 free in a span of 40, so 30 used.
      if (r->lcn >= lcn)
        free += r->length;
      else if (end > lcn)
        free += end - lcn;
      r = r->next;
    } while (r != first);
  }
  job->searching_time += nvx_xtime() - start;
  const uint64_t total = job->volume.total_clusters;
  // Both subtractions stop at 0, as an lcn beyond the end or too large a free space reading would
  // wrap to a huge count.
  const uint64_t span = total > lcn ? total - lcn : 0;
  return span > free ? span - free : 0;
}

uint64_t clusters_to_move_to_front(rb_tree* tree, job_context* job) {
  uint64_t clusters = 0;
  rb_cursor cursor{tree, nullptr};
  for (void* item = rb_cursor_next(&cursor); item; item = rb_cursor_next(&cursor)) {
    auto* file = static_cast<nvx_filelist_entry*>(item);
    if (!(file->engine_flags & EF_OPTIMIZED) && is_candidate(file, job)) clusters += file->disposition.clusters;
  }
  return clusters;
}

int optimize_routine(job_context* job) {
  live_progress& p = job->progress;
  p.current_operation = OP_OPTIMIZATION;
  if (open_volume_for_moves(job) < 0) return -1;
  nvx_trace_banner(0, 0, "INFO:  %s of %c: started", "optimization", job->volume_letter);
  job->progress_trigger = 0;
  const uint64_t start = nvx_xtime();
  clear_file_flags(job, EF_ALREADY_PROCESSED);

  rb_tree* tree = rb_create(compare_sorted_files, job, engine_tree_allocator());
  if (nvx_filelist_entry* e = job->filelist) {
    do {
      if (tree && is_candidate(e, job)) {
        void** slot = rb_insert(tree, e);
        // Another entry that compares equal already holds the place, so this one stays out of the
        // tree and is not reordered.
        if (slot && *slot != e) nvx_trace(0, "ERROR: %s: a duplicate found for %ls", "optimize_routine", e->path);
      }
      e = e->next;
    } while (e != job->filelist);
  }
  if (tree && job->job_kind == JK_QUICK_OPTIMIZE) cut_off_sorted_out_files(job, tree);

  rb_cursor cursor{tree, nullptr};
  uint64_t front_mark = 0, back_mark = 0;
  // Advancing the fresh cursor puts it on the first file. An empty tree, a termination request or
  // a nonzero result of mend_sorted_order leaves out the passes.
  if (tree && rb_cursor_next(&cursor) && !job_termination_check(job) && !mend_sorted_order(job, tree)) {
    while (cursor.node) {
      nvx_trace_banner(0, 0, "INFO:  volume optimization pass #%u", p.pass_number.load());
      // The estimate is renewed per pass from the current marks. What was already processed is
      // added, since that counter runs on over the whole job.
      p.clusters_to_process =
          used_clusters_after(job, front_mark) + clusters_to_move_to_front(tree, job) + p.processed_clusters.load();
      move_files_to_back(job, &back_mark);
      if (job_termination_check(job)) {
        p.pass_number++;
        break;
      }
      move_files_to_front(job, &cursor, &front_mark, back_mark);
      p.pass_number++;
      // Without the repeat flag one pass is all, even when the cursor still stands on a file that
      // found no room.
      if (!(job->settings.job_flags & JOB_FLAG_REPEAT) || job_termination_check(job)) break;
    }
  }

  trace_completion_time("optimization", start, job);
  job->progress_trigger = 0;
  clear_file_flags(job, EF_ALREADY_PROCESSED);
  close_volume_for_moves(job);
  rb_free_tree(tree, nullptr);
  return 0;
}

int run_optimization(job_context* job) {
  job_settings& s = job->settings;
  // The reordering takes every file; the folder limit and ZP_CUT_FILTER still hold.
  nvx_patfree(&s.in_filter);
  nvx_patfree(&s.ex_filter);
  // The thresholds are opened up before the analysis so that it runs with them.
  s.file_size_threshold = ~0ULL;
  s.fragments_threshold = 0;
  int analysed = run_analysis(job);
  if (analysed < 0) return analysed;
  // A volume that does not pass this check ends the job as a success with nothing moved.
  if (!check_fragmentation_level(job)) return 0;
  live_progress& p = job->progress;
  p.processed_clusters = 0;
  // Two moves are assumed for each used cluster, one to the back and one to the front; the
  // directories and the MFT are added below on the same terms.
  p.clusters_to_process = 2 * used_clusters_after(job, 0);

  // Stays negative until one of the steps succeeds; a later failure does not take a success back.
  int result = -1;
  if (job->is_fat) {
    uint64_t directories = 0;
    if (job->fragmented_files_list) {
      rb_cursor cursor{job->fragmented_files_list, nullptr};
      for (void* item = rb_cursor_next(&cursor); item && !job_termination_check(job); item = rb_cursor_next(&cursor)) {
        auto* file = static_cast<nvx_filelist_entry*>(item);
        if ((file->attributes & NVX_FILE_ATTRIBUTE_DIRECTORY) && can_move(file, job))
          directories += file->disposition.clusters;
      }
    }
    p.clusters_to_process += 2 * directories;
    if (optimize_directories(job) == 0) result = 0;
  }
  if (job->fs_type == FS_NTFS) {
    nvx_filelist_entry* mft = find_mft(job);
    p.clusters_to_process += 2 * (mft ? mft->disposition.clusters : 0);
    if (optimize_mft_routine(job) == 0) result = 0;
  }
  if (optimize_routine(job) == 0) result = 0;
  // Runs whatever the steps before it returned, and its own outcome does not enter the result.
  run_defragmentation(job);
  return result;
}
