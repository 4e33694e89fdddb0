#pragma once
// The engine's four entry points, called by the defragmenter module.
#include "defrag/engine/job_records.h"

// Failure codes of validation and jobs beside the generic -1.
constexpr int DEFRAG_ON_CDROM = -5, DEFRAG_ON_REMOTE = -6, DEFRAG_ON_SUBST = -7, DEFRAG_UDF = -9,
              DEFRAG_DIRTY = -12;
constexpr int DEFRAG_NO_MEMORY = -4;

// 0, or -1 when the native layer cannot start. Once per process.
int defrag_initialize();
// Every usable letter A to Z, ended by an entry with letter 0; from the engine heap (nvx_free),
// or null.
volume_entry* defrag_list_volumes();
// 0 when a job may run on the volume, else a negative code.
int defrag_validate_volume(char letter);
// Runs one job on one volume; blocks until it has ended. 0 on success, else a negative code.
// The module's callbacks are installed with set_job_callbacks.
int defrag_run_job(char letter, int32_t kind, uint32_t job_flags, int32_t map_size);

// The module's progress and stop callbacks for the jobs that follow (argument: null).
void set_job_callbacks(progress_callback_fn progress, stop_callback_fn stop);
