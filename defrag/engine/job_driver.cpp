// One job on one volume, driven from the caller's thread: options, map, the engine thread,
// and the refresh loop that publishes progress and enforces the time limit.
#include "defrag/engine/defrag_engine.h"
#include "defrag/engine/engine_platform.h"
#include "defrag/engine/job_map.h"
#include "defrag/engine/job_options.h"
#include "defrag/engine/job_reports.h"
#include "defrag/engine/job_steps.h"
#include "defrag/engine/option_text.h"
#include "defrag/engine/rb_tree.h"
#include "defrag/native/nvx_case.h"
#include "defrag/native/nvx_process.h"
#include "defrag/native/nvx_ring.h"
#include "defrag/native/nvx_thread.h"
#include "defrag/native/nvx_time.h"
#include "defrag/native/nvx_trace.h"

namespace {

constexpr uint32_t kBackupPrivilege = 17, kManageVolumePrivilege = 28;

// Copied into each job when it starts, so setting other callbacks leaves a running job with the
// ones it began with.
progress_callback_fn module_progress = nullptr;
stop_callback_fn module_stop = nullptr;

void trace_stop_banners(const char* reason) {
  nvx_trace_banner(0, 0, "INFO:  *");
  nvx_trace_banner(' ', 0, "INFO:  %s", reason);
  nvx_trace_banner(0, 0, "INFO:  *");
}

// The termination check a job begins with. Without a callback it answers 0, so such a job runs
// until it finishes or its time limit replaces this check.
int ask_caller_to_stop(job_context* job) {
  if (!job->stop_callback) return 0;
  int answer = job->stop_callback(job->callback_argument);
  if (answer) trace_stop_banners("termination requested by caller");
  return answer;
}

// Takes the place of ask_caller_to_stop when the time is up. It answers without calling the
// caller's callback, so a callback that blocks cannot hold up the stop again.
int stop_after_time_limit(job_context*) {
  trace_stop_banners("termination requested by caller");
  return 1;
}

double percent(uint64_t part, uint64_t whole) {
  return whole ? static_cast<double>(part) / static_cast<double>(whole) * 100 : 0;
}

// The tree of fragmented files refers to file entries, so it goes before the list that holds them.
void free_job_lists(job_context* job) {
  rb_free_tree(job->fragmented_files_list, nullptr);
  job->fragmented_files_list = nullptr;
  nvx_free_filelist(job->filelist);
  job->filelist = nullptr;
  nvx_ring_destroy(&job->free_regions);
}

// Publishes at every interval until the engine thread has stored the job's status.
void refresh_loop(job_context* job) {
  const uint64_t seconds = job->settings.time_limit;
  const uint64_t limit = seconds * 1000;
  // A limit whose milliseconds do not fit 64 bits fails the division back to seconds and counts as
  // no limit.
  const bool limited = seconds && limit / 1000 == seconds;
  uint64_t remaining = limit;
  // The options hold the interval in range already; the wait takes signed milliseconds.
  const uint32_t interval = usable_refresh_interval(static_cast<int32_t>(job->settings.refresh_interval));
  // Waits before looking at the status, so even a job that ends at once gets one interim
  // publication, with status 0.
  do {
    nvx_delay(static_cast<int32_t>(interval));
    publish_progress(job, 0);
    if (!limited) continue;
    if (remaining <= interval) {
      trace_stop_banners("time limit exceeded");
      // The stop is a request: the loop goes on publishing until the engine thread meets the new
      // check and stores its status.
      job->termination_check.store(stop_after_time_limit);
    } else if (job->start_time) {
      // The clock decides here, since waits and callbacks can take longer than the interval.
      // Zeroing the rest makes the next round stop the job, one interval after the limit was seen
      // to pass.
      if (nvx_xtime() - job->start_time > limit) remaining = 0;
    } else {
      // With no start time to measure from, the intervals themselves are counted down.
      remaining -= interval;
    }
  } while (job->progress.completion_status.load(std::memory_order_acquire) == 0);
}

}  // namespace

// The status comes from the argument, not from the live record, so the caller decides which
// publication is the final one. Each counter is read whole, but the engine thread may advance
// between two reads, so the values need not belong to one moment.
void publish_progress(job_context* job, int32_t status) {
  if (!job->progress_callback) return;
  const live_progress& live = job->progress;
  job_progress copy = {};
  copy.files = live.files.load();
  copy.directories = live.directories.load();
  copy.compressed = live.compressed.load();
  copy.fragmented = live.fragmented.load();
  copy.fragments = live.fragments.load();
  copy.bad_fragments = live.bad_fragments.load();
  copy.total_space = live.total_space.load();
  copy.free_space = live.free_space.load();
  copy.mft_size = live.mft_size.load();
  copy.current_operation = live.current_operation.load();
  copy.pass_number = live.pass_number.load();
  copy.clusters_to_process = live.clusters_to_process.load();
  copy.processed_clusters = live.processed_clusters.load();
  copy.completion_status = status;
  copy.cluster_map = live.cluster_map;
  copy.cluster_map_size = live.cluster_map_size;
  copy.moved_clusters = live.moved_clusters.load();
  copy.total_moves = live.total_moves.load();
  copy.fragmentation = percent(copy.bad_fragments, copy.fragments);
  double done = percent(copy.processed_clusters, copy.clusters_to_process);
  // The processed count may pass the planned one: 210 of 200 clusters gives 105, shown as 100.
  copy.percentage = done > 100 ? 100 : done;
  // The copy already points at the map buffer; filling it here, before the callback, lets the
  // callback see current cells.
  fill_cluster_map(job);
  job->progress_callback(&copy, job->callback_argument);

  if (job->settings.dbgprint_level == DBG_PARANOID) nvx_trace_banner(' ', 0, "DEBUG: progress update");
  if (job->settings.dbgprint_level >= DBG_DETAILED) {
    uint32_t p = hundredths(copy.percentage);
    uint32_t trigger = job->progress_trigger.load();
    // After a line at 47% the trigger becomes (47 / 10 + 1) * 10 = 50; after 100% it is 110, which
    // the capped percentage cannot reach.
    if (p / 100 >= trigger) {
      nvx_trace_banner('>', 0, "DEBUG: progress %3u.%02u%% completed, trigger %3u", p / 100, p % 100, trigger);
      // A step may have reset the trigger meanwhile: its reset wins.
      job->progress_trigger.compare_exchange_strong(trigger, (p / 100 / 10 + 1) * 10);
    }
  }
}

void set_job_callbacks(progress_callback_fn progress, stop_callback_fn stop) {
  module_progress = progress;
  module_stop = stop;
}

// The job record lives in this stack frame and is shared with the engine thread, so once that
// thread has started, nothing may be freed and the function may not return until refresh_loop has
// seen a status.
int defrag_run_job(char letter, int32_t kind, uint32_t job_flags, int32_t map_size) {
  log_job_banner();
  job_context job{};
  job.win_version = engine_system().os_version();
  job.volume_letter = nvx_toupper_ascii(letter);
  job.job_kind = kind;
  job.progress_callback = module_progress;
  job.stop_callback = module_stop;
  job.termination_check.store(ask_caller_to_stop);
  job.start_time = job.total_time = nvx_xtime();

  get_options(&job);
  // Set after the options are read, so that the caller's flags stand.
  job.settings.job_flags = job_flags;
  if (allocate_map(&job, map_size) < 0) {
    free_job_settings(&job);
  } else {
    if (job.win_version >= 60) nvx_enable_privilege(kBackupPrivilege);
    if (job.win_version >= 61) nvx_enable_privilege(kManageVolumePrivilege);
    // With no engine thread there is no status and no publication: the map and the settings are
    // released, and the status still at 0 becomes the result -1.
    if (engine_system().create_thread(start_job, &job) < 0) {
      free_cluster_map(&job);
      free_job_settings(&job);
    } else {
      refresh_loop(&job);
      // Comes after the engine thread has reported, so it carries the closing counts, and before
      // the map is freed, since the callback receives a pointer to it.
      publish_progress(&job, job.progress.completion_status.load(std::memory_order_acquire));
      free_job_lists(&job);
      free_cluster_map(&job);
      free_job_settings(&job);
    }
  }

  // Held the start time until now; from here on it is the duration.
  job.total_time = nvx_xtime() - job.total_time;
  dbg_print_performance_counters(&job);
  int32_t status = job.progress.completion_status.load(std::memory_order_acquire);
  nvx_trace_banner(0, 0, "INFO:  *");
  nvx_trace_banner(0, 0, "INFO:  Processing of %c: %s", job.volume_letter, status > 0 ? "succeeded" : "failed");
  nvx_trace_banner(0, 0, "INFO:  *");
  if (status > 0) return 0;
  // Negative codes pass through, such as -3; a status of 0 means the job did not start.
  return status < 0 ? status : -1;
}
