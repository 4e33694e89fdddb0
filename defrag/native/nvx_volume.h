#pragma once
// What kind of drive a letter is and the description of the volume behind it.
#include <cstdint>

#include "defrag/native/nt_api.h"

constexpr int DRIVE_KIND_ERROR = -1;
constexpr int DRIVE_SUBST = 1200;  // the letter links to another native path

struct nvx_volume_description {
  char letter;  // upper case
  char fs_name[32];
  wchar_t label[261];
  uint64_t total_bytes;
  uint64_t free_bytes;
  uint64_t total_clusters;
  uint64_t bytes_per_cluster;
  uint32_t sectors_per_cluster;
  uint32_t bytes_per_sector;
  NTFS_VOLUME_DATA_BUFFER ntfs_data;  // all zero unless the file system is "NTFS"
  int is_dirty;
  uint64_t device_capacity;  // bytes of the disk holding the volume; 0 when unknown
};

// Handle of \??\X:\ opened for reading, or null; the caller closes it (nvx_io().close).
HANDLE OpenRootDirectory(char letter);
// target: 256 wide characters; 0 with the terminated target, or -1.
int nvx_query_symbolic_link(const wchar_t* name, wchar_t* target);
// DRIVE_UNKNOWN 0, DRIVE_REMOVABLE 2, DRIVE_FIXED 3, DRIVE_REMOTE 4, DRIVE_CDROM 5,
// DRIVE_RAMDISK 6, DRIVE_SUBST, or -1.
int nvx_get_drive_type(char letter);
int nvx_get_volume_information(char letter, nvx_volume_description* description);
