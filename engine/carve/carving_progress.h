#pragma once
// Progress messages of a carving pass: position, percent, files kept, elapsed and estimated time.
#include "engine/disk/base/engine_types.h"
#include "engine/disk/base/job_messages.h"

struct carving_run;

// offset: the byte offset (from the disk start) the pass has reached. Always answers 0.
int report_progress(u32 pass, const carving_run* run, u64 offset, s64 now, job_window window);
// "Elapsed time h:mm:ss" (with a line end when asked) into a 1024-byte text.
void format_elapsed_time(char* text, s64 seconds, bool line_end);
