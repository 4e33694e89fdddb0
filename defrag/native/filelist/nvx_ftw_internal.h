#pragma once
// The two steps of the tree walk that the volume scan runs itself.
#include "defrag/native/filelist/nvx_filelist.h"

// Puts the entry of the root directory (name ".") at the head of the list.
int ftw_add_root_directory(const wchar_t* path, nvx_filelist_entry** list, uint32_t flags,
                           nvx_ftw_filter_callback filter, nvx_ftw_progress_callback progress,
                           nvx_ftw_stop_callback stop, void* user_data);
// Walks a directory into the list: 0, -1 on a failure that ends the walk, -2 when stopped.
int ftw_walk(const wchar_t* path, nvx_filelist_entry** list, uint32_t flags, nvx_ftw_filter_callback filter,
             nvx_ftw_progress_callback progress, nvx_ftw_stop_callback stop, void* user_data);
