// The engine thread of a job: the common first steps, the work of the job's kind, the report
// step and the completion status.
#include <cwchar>

#include "defrag/engine/analysis.h"
#include "defrag/engine/defragmentation.h"
#include "defrag/engine/file_blocks.h"
#include "defrag/engine/job_reports.h"
#include "defrag/engine/job_steps.h"
#include "defrag/engine/mft_optimization.h"
#include "defrag/engine/optimization.h"
#include "defrag/native/nvx_file.h"
#include "defrag/native/nvx_thread.h"
#include "defrag/native/nvx_trace.h"

namespace {

int no_work(job_context*) { return 0; }

job_step step_of(int32_t kind) {
  const job_step_table& steps = job_steps();
  switch (kind) {
    case JK_ANALYZE: return steps.analyze;
    case JK_DEFRAGMENT: return steps.defragment;
    case JK_FULL_OPTIMIZE: case JK_QUICK_OPTIMIZE: return steps.optimize;
    case JK_MFT_OPTIMIZE: return steps.optimize_mft;
    default: return no_work;
  }
}

// Writes pending data of the volume's files before the job reads its layout.
void flush_volume(char letter) {
  wchar_t path[] = L"\\??\\A:";
  path[4] = static_cast<wchar_t>(letter);
  if (nvx_file* volume = nvx_fopen(path, "r+")) {
    nvx_fflush(volume);
    nvx_fclose(volume);
  }
}

}  // namespace

job_step_table& job_steps() {
  static job_step_table steps = {run_analysis, run_defragmentation, run_optimization, optimize_mft};
  return steps;
}

const char* job_name(int32_t kind) {
  switch (kind) {
    case JK_DEFRAGMENT: return "Defragmentation";
    case JK_FULL_OPTIMIZE: return "Full optimization";
    case JK_QUICK_OPTIMIZE: return "Quick optimization";
    case JK_MFT_OPTIMIZE: return "MFT optimization";
    default: return "analyzing";
  }
}

NTSTATUS NTAPI start_job(void* parameter) {
  auto* job = static_cast<job_context*>(parameter);
  if (job->settings.job_flags & JOB_FLAG_REPEAT)
    nvx_trace(0, "INFO:  %s: repeat action until nothing left to move", "start_job");
  nvx_trace_banner(0, 0, "INFO:  %s of disk %c: started", job_name(job->job_kind), job->volume_letter);
  remove_fragmentation_report(job);
  flush_volume(job->volume_letter);
  if (job->job_kind == JK_FULL_OPTIMIZE || job->job_kind == JK_QUICK_OPTIMIZE || job->job_kind == JK_MFT_OPTIMIZE)
    create_file_blocks_tree(job);
  int result = step_of(job->job_kind)(job);
  destroy_file_blocks_tree(job);
  log_report_step(job);
  // The last write to the job: after it the caller's thread frees everything.
  job->progress.completion_status.store(result ? result : 1, std::memory_order_release);
  nvx_exit_thread(0);
  return 0;
}
