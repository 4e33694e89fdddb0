#pragma once
// file_blocks_tree: every extent of every scanned file, ordered by its place on the volume,
// so that the optimisation finds which file owns the clusters at or after a given LCN.
#include "defrag/engine/job_records.h"

struct file_block {
  nvx_filelist_entry* file;
  nvx_extent* block;
};

constexpr uint32_t FIND_SKIP_SPECIAL = 1;  // pass over the MFT, and directories on FAT volumes

int create_file_blocks_tree(job_context* job);
void destroy_file_blocks_tree(job_context* job);
// 0, or -1 when the file, the block or the tree is missing.
int add_block_to_file_blocks_tree(job_context* job, nvx_filelist_entry* file, nvx_extent* block);
// 0, or -1 when the block or the tree is missing.
int remove_block_from_file_blocks_tree(job_context* job, nvx_extent* block);
// The first extent at or after *min_lcn whose file may be moved and can be opened (and, with
// FIND_SKIP_SPECIAL, is neither the MFT nor a FAT directory; a FAT directory's first extent is
// never answered); *min_lcn then moves past it. Null on a stop or at the end.
nvx_extent* find_first_block(job_context* job, uint64_t* min_lcn, uint32_t flags, nvx_filelist_entry** file);
