#pragma once
// Opening one file of a scanned volume for reading its map, its basic information, or moving it.
#include "defrag/native/filelist/nvx_filelist.h"
#include "defrag/native/nt_api.h"

constexpr int DEFRAG_OPEN_EXTENTS = 1;
constexpr int DEFRAG_OPEN_INFO = 2;
constexpr int DEFRAG_OPEN_MOVE = 4;

// The status of the open: 0 with the handle set, or the failure and a null handle. The
// caller closes the handle through the native layer's table (nvx_io().close).
NTSTATUS nvx_defrag_fopen(const nvx_filelist_entry* entry, HANDLE* handle, int purpose);
