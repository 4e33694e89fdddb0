#pragma once
// The first step of every job: the volume's facts, free space and MFT zone, every file with
// its map, the fragmented files, the counts and the cluster map.
#include "defrag/engine/job_records.h"

// 0, or -1 (no description, no geometry, no file list), -9 (UDF for a moving job), -12 (the
// volume needs repair).
int run_analysis(job_context* job);
int get_volume_information(job_context* job);
int get_free_space_layout(job_context* job);
void get_mft_zones_layout(job_context* job);
int scan_files(job_context* job);
// 1 when the fragmentation reaches the job's threshold.
int check_fragmentation_level(job_context* job);
int check_requested_action(job_context* job);
