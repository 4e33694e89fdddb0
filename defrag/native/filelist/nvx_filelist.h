#pragma once
// The list of every file and stream of a volume, each with its map of clusters, built by a
// walk of the directory tree or, on NTFS, by the MFT scanner.
#include <cstdint>

struct nvx_extent {
  nvx_extent* next;
  nvx_extent* prev;
  uint64_t vcn;     // first cluster of the run inside the file
  uint64_t lcn;     // first cluster of the run on the volume
  uint64_t length;  // clusters
};

// A map leaves out runs without clusters on the volume (sparse and compressed holes); the VCN
// of the next extent still counts them. A fragment begins where an extent does not continue
// the previous one on the volume.
struct nvx_disposition {
  uint64_t clusters;
  uint64_t fragments;
  nvx_extent* blockmap;
};

struct nvx_filelist_entry {
  nvx_filelist_entry* next;
  nvx_filelist_entry* prev;
  wchar_t* name;  // from the directory record, or "file:stream" from the MFT
  wchar_t* path;  // "\??\C:\dir\name"; absent during an MFT scan until paths are built
  uint32_t attributes;
  nvx_disposition disposition;
  uint32_t engine_flags;
  uint64_t mft_id;     // base record number (MFT scan), else 0
  uint64_t parent_id;  // parent directory's record number (MFT scan), else 0
  int64_t creation_time;
  int64_t modification_time;
  int64_t access_time;
};

constexpr uint32_t NVX_FTW_WALK_SUBDIRS = 1;
constexpr uint32_t NVX_FTW_DUMP_FILES = 2;
constexpr uint32_t NVX_FTW_KEEP_PARTIAL_LIST = 4;
constexpr uint32_t NVX_FTW_SKIP_RESIDENT_STREAMS = 8;

constexpr uint32_t NVX_FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t NVX_FILE_ATTRIBUTE_TEMPORARY = 0x100;
constexpr uint32_t NVX_FILE_ATTRIBUTE_SPARSE = 0x200;
constexpr uint32_t NVX_FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
constexpr uint32_t NVX_FILE_ATTRIBUTE_COMPRESSED = 0x800;
constexpr uint32_t NVX_FILE_ATTRIBUTE_ENCRYPTED = 0x4000;

// Non-zero keeps the tree walk out of a directory (the entry itself stays in the list).
typedef int (*nvx_ftw_filter_callback)(nvx_filelist_entry* entry, void* user_data);
typedef void (*nvx_ftw_progress_callback)(nvx_filelist_entry* entry, void* user_data);
// Non-zero asks the scan to stop.
typedef int (*nvx_ftw_stop_callback)(void* user_data);

nvx_filelist_entry* nvx_ftw(const wchar_t* path, uint32_t flags, nvx_ftw_filter_callback filter,
                            nvx_ftw_progress_callback progress, nvx_ftw_stop_callback stop, void* user_data);
int nvx_ftw_dump_file(nvx_filelist_entry* entry, nvx_ftw_stop_callback stop, void* user_data);
// The runs of the file's map from the one holding `from_vcn` on, at least up to `until_vcn`
// (the file system may answer more): 0, or -1 when they cannot be read (`out` then empty).
int nvx_ftw_dump_range(nvx_filelist_entry* entry, uint64_t from_vcn, uint64_t until_vcn, nvx_disposition* out);
void validate_blockmap(nvx_filelist_entry* entry);
void nvx_free_filelist(nvx_filelist_entry* list);

// Helpers shared by the tree walk and the MFT scanner.
void clear_disposition(nvx_disposition* disposition);
// Appends an extent at the map's end (retry allocation); false when memory gave out.
bool append_extent(nvx_disposition* disposition, uint64_t vcn, uint64_t lcn, uint64_t length);
void free_entry(nvx_filelist_entry** list, nvx_filelist_entry* entry);
void drop_resident_streams(nvx_filelist_entry** list);
void drop_entries_without_path(nvx_filelist_entry** list);
