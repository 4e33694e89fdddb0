/*
 * Analyses the volume, gathers the MFT's extents in place and then runs an ordinary
 * defragmentation over the volume. optimize_mft sets the progress goal and calls
 * optimize_mft_routine, which opens the volume for moves, works on the MFT and closes the volume
 * again before the defragmentation starts. A file system other than NTFS ends the job early, as a
 * success.
 */
#include "defrag/engine/mft_optimization.h"

#include "defrag/engine/analysis.h"
#include "defrag/engine/defragmentation.h"
#include "defrag/engine/in_place.h"
#include "defrag/engine/job_map.h"
#include "defrag/engine/job_pass.h"
#include "defrag/engine/job_reports.h"
#include "defrag/native/nvx_time.h"
#include "defrag/native/nvx_trace.h"

namespace {
constexpr char kRoutine[] = "optimize_mft_routine";
}  // namespace

// Null also answers a stop request, so it does not prove that the volume has no MFT.
nvx_filelist_entry* find_mft(job_context* job) {
  if (nvx_filelist_entry* e = job->filelist) {
    do {
      if (job_termination_check(job)) return nullptr;
      if (file_is_mft(e, job)) return e;
      e = e->next;
    } while (e != job->filelist);
  }
  return nullptr;
}

void list_mft_blocks(nvx_filelist_entry* file) {
  uint64_t part = 0;
  if (nvx_extent* e = file->disposition.blockmap) {
    do {
      nvx_trace(0, "INFO:  %s: mft part #%llu start: %llu, length: %llu", "list_mft_blocks",
                static_cast<unsigned long long>(part++), static_cast<unsigned long long>(e->lcn),
                static_cast<unsigned long long>(e->length));
      e = e->next;
    } while (e != file->disposition.blockmap);
  }
}

int optimize_mft_routine(job_context* job) {
  live_progress& p = job->progress;
  p.current_operation = OP_OPTIMIZATION;
  p.moved_clusters = 0;
  clear_file_flags(job, EF_ALREADY_PROCESSED);
  if (open_volume_for_moves(job) < 0) return -1;
  nvx_trace_banner(0, 0, "INFO:  %s of %c: started", "mft optimization", job->volume_letter);
  job->progress_trigger = 0;
  const uint64_t start = nvx_xtime();

  int result = -1;
  if (nvx_filelist_entry* mft = find_mft(job)) {
    nvx_trace(0, "INFO:  %s: initial $mft map:", kRoutine);
    list_mft_blocks(mft);
    // The outcome of the moves is not looked at: a result of 0 means the MFT was found and worked
    // on, not that it is contiguous now.
    defragment_file_in_place(mft, job);
    nvx_trace(0, "INFO:  %s: final $mft map:", kRoutine);
    list_mft_blocks(mft);
    result = 0;
  } else {
    nvx_trace(0, "ERROR: %s: cannot find $mft file", kRoutine);
  }

  // Every path closes the volume: the summary and the closing follow either outcome.
  trace_moved_clusters(kRoutine, p.moved_clusters.load(), job);
  trace_completion_time("mft optimization", start, job);
  job->progress_trigger = 0;
  clear_file_flags(job, EF_ALREADY_PROCESSED);
  close_volume_for_moves(job);
  return result;
}

int optimize_mft(job_context* job) {
  int analysed = run_analysis(job);
  if (analysed < 0) return analysed;
  live_progress& p = job->progress;
  if (job->fs_type != FS_NTFS) {
    nvx_trace(0, "ERROR: %s: MFT can be optimized on NTFS disks only", "optimize_mft");
    p.processed_clusters = 0;
    // Progress stands at 0 of 1 clusters, and start_job turns the 0 returned below into completion
    // status 1.
    p.clusters_to_process = 1;
    p.current_operation = OP_OPTIMIZATION;
    return 0;
  }
  p.processed_clusters = 0;
  nvx_filelist_entry* mft = find_mft(job);
  // Clusters of files moved out of the way count as processed like the MFT's own, hence the
  // doubling: an MFT of 1000 clusters sets a goal of 2000.
  p.clusters_to_process = 2 * (mft ? mft->disposition.clusters : 0);
  int result = optimize_mft_routine(job);
  // Runs even when the MFT step failed, and its own result is dropped: the caller gets the MFT
  // step's.
  run_defragmentation(job);
  return result;
}
