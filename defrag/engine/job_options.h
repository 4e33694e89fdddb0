#pragma once
// The job's options, read afresh from the process's ZP_ variables at every job start.
#include "defrag/engine/job_records.h"

// Fills job->settings and traces them; always 0.
int get_options(job_context* job);
void free_job_settings(job_context* job);
