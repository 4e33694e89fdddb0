#pragma once
// The scan of a whole volume: its MFT on NTFS, the tree walk on the other file systems.
#include <cstdint>

#include "defrag/native/filelist/nvx_filelist.h"

nvx_filelist_entry* nvx_scan_disk(char volume_letter, uint32_t flags, nvx_ftw_filter_callback filter,
                                  nvx_ftw_progress_callback progress, nvx_ftw_stop_callback stop, void* user_data);
