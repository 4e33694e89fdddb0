#pragma once
// The job's bookkeeping in the trace: its header, the "completed in" lines, the timing of its
// phases, the report step, and the removal of report files older runs may have left.
#include "defrag/engine/job_records.h"

void log_job_banner();
void trace_completion_time(const char* step, uint64_t start, job_context* job);
void dbg_print_performance_counters(job_context* job);
void dbg_print_single_counter(job_context* job, uint64_t value, const char* label);
void dbg_print_file_counters(job_context* job);
int log_report_step(job_context* job);
// "\??\<base>\reports\fraglist_<letter>.luar" from the engine heap (nvx_free), or null; makes
// the reports folder on the way.
wchar_t* get_report_path(job_context* job);
void remove_fragmentation_report(job_context* job);
