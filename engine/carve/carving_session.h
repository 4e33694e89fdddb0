#pragma once
// The session file "carvelo.ses" in the current folder: an interrupted run's device, options,
// status, resume position and the scan ranges still to do, so that the run could go on later.
#include <cstddef>

#include "engine/disk/base/engine_types.h"

struct carving_run;
struct carving_options;
struct disk_record;
struct partition_record;
struct scan_range;

// Writes the session of the run (none: an empty session). A run whose status is STATUS_QUIT
// writes nothing. The old session is replaced only once the new one is complete.
// 0 written (or nothing to write), -1 failure (the old session stays).
int session_save(const scan_range* list, const carving_run* run, const carving_options* options);

// Reads the session for a run on this partition of this disk. On success the device text and
// the command text (the rest of the header line) are new texts (engine_free) and the ranges
// still to do are appended to list, in bytes. A session of another device, scheme or partition,
// or with a range that is malformed, out of order or outside the partition, is refused.
// 0 read; -1 no usable session (nothing is handed out).
int session_read(const disk_record* disk, const partition_record* partition, scan_range* list, char** device_text,
                 char** command_text);
// The same on the file's bytes.
int parse_session(const char* text, std::size_t size, const disk_record* disk, const partition_record* partition,
                  scan_range* list, char** device_text, char** command_text);
