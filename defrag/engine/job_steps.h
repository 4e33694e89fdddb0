#pragma once
// The work of each job kind, run by start_job on the engine thread. Each step returns its
// result: negative for a failure, otherwise the job succeeded.
#include "defrag/engine/job_records.h"

typedef int (*job_step)(job_context* job);

struct job_step_table {
  job_step analyze;       // JK_ANALYZE
  job_step defragment;    // JK_DEFRAGMENT
  job_step optimize;      // JK_FULL_OPTIMIZE and JK_QUICK_OPTIMIZE
  job_step optimize_mft;  // JK_MFT_OPTIMIZE
};

// The product's steps; tests put their own in place.
job_step_table& job_steps();

// The engine thread's routine: runs the job's step between the common first and last steps
// and stores the completion status.
NTSTATUS NTAPI start_job(void* job);
// One progress record and map for the progress callback, on the caller's thread.
void publish_progress(job_context* job, int32_t status);
// The job's name in the start line ("analyzing" for unknown kinds).
const char* job_name(int32_t kind);
