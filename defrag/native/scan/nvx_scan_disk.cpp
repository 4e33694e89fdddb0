/*
 * Builds the file list of a whole volume, choosing the method by file system name: NTFS is read
 * through scan_ntfs_volume, anything else by walking the directory tree. Both ways fill the same
 * list, which is then pruned and returned.
 */
#include "defrag/native/scan/nvx_scan_disk.h"

#include <cstring>
#include <cwchar>

#include "defrag/native/filelist/nvx_filelist.h"
#include "defrag/native/filelist/nvx_ftw_internal.h"
#include "defrag/native/mft/mft_scan.h"
#include "defrag/native/nvx_case.h"
#include "defrag/native/nvx_time.h"
#include "defrag/native/nvx_trace.h"
#include "defrag/native/nvx_volume.h"

// Returns the head of the list, or null when nothing was collected; a failed scan is not reported
// separately.
nvx_filelist_entry* nvx_scan_disk(char volume_letter, uint32_t flags, nvx_ftw_filter_callback filter,
                                  nvx_ftw_progress_callback progress, nvx_ftw_stop_callback stop, void* user_data) {
  char letter = nvx_toupper_ascii(volume_letter);
  uint64_t started = nvx_xtime();
  nvx_trace_banner(0, 0, "INFO:  nvx_scan_disk started");
  nvx_volume_description description;
  bool described = nvx_get_volume_information(letter, &description) == 0;
  if (described) nvx_trace(0, "INFO:  %s: file system is %s", "nvx_scan_disk", description.fs_name);
  nvx_filelist_entry* list = nullptr;
  // A volume that cannot be described also takes the walk, and its fs_name is not consulted.
  if (described && std::strcmp(description.fs_name, "NTFS") == 0) {
    // Whatever the scan built is taken, also after a failure.
    scan_ntfs_volume(letter, flags, filter, progress, stop, user_data, &list);
  } else {
    wchar_t root[8];
    std::swprintf(root, 8, L"\\??\\%lc:\\", static_cast<wint_t>(letter));
    ftw_add_root_directory(root, &list, flags, filter, progress, stop, user_data);
    // The subdirectory flag is added here, so the walk covers the whole tree even if the caller
    // left it out.
    ftw_walk(root, &list, flags | NVX_FTW_WALK_SUBDIRS, filter, progress, stop, user_data);
  }
  if (flags & NVX_FTW_SKIP_RESIDENT_STREAMS) drop_resident_streams(&list);
  // Takes the address of the head, since the first entry may be among those removed.
  drop_entries_without_path(&list);
  nvx_trace_banner(0, 0, "INFO:  nvx_scan_disk completed in %llu ms",
                   static_cast<unsigned long long>(nvx_xtime() - started));
  return list;
}
