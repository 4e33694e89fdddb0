#pragma once
// Making the MFT contiguous behind its first fragment, and defragmenting afterwards the files
// that had to make room for it.
#include "defrag/engine/job_records.h"

// The whole JK_MFT_OPTIMIZE step: 0, -1, or the analysis's negative result.
int optimize_mft(job_context* job);
// 0 when the MFT was found and worked on, -1 when the volume cannot be opened or has no MFT.
int optimize_mft_routine(job_context* job);
// One trace line per extent of the file.
void list_mft_blocks(nvx_filelist_entry* file);
// The first file of the file list that is the MFT, or null.
nvx_filelist_entry* find_mft(job_context* job);
