#pragma once
// Making a file contiguous where it begins: its first fragment stays, the rest of it is
// brought piece by piece right behind it, and whatever lies in the way goes to the back.
#include "defrag/engine/job_records.h"

// 1 when the whole file lies behind its first fragment or a stop ended the work; 0 when the
// file is not a candidate; -1 when it is locked or clusters remain that could not be brought.
// `remaining` (optional) receives the clusters not yet behind the first fragment.
int defragment_file_in_place(nvx_filelist_entry* file, job_context* job, uint64_t* remaining = nullptr);
// The VCN reached after `count` clusters of the file's data from `vcn` on; 0 when the
// extents run out.
uint64_t advance_vcn(nvx_filelist_entry* file, uint64_t vcn, uint64_t count);
// Every fragmented directory of a FAT-family volume in place; 0, or -1 when the volume cannot
// be opened.
int optimize_directories(job_context* job);
