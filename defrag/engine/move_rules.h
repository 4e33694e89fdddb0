#pragma once
// What may be moved and how much one move request carries.
#include "defrag/engine/job_records.h"

// 1 when the file may be moved; the answer and its reasons are kept in the file's flags.
int can_move(nvx_filelist_entry* file, job_context* job);
// Sets clusters_at_once from the device's capacity and the cluster size.
void adjust_move_at_once_parameter(job_context* job);
