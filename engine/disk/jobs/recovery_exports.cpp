// The recovery functions that Korvalen.exe exports to its task modules.
#include <windows.h>

#include <cstdarg>
#include <cstring>

#include "engine/carve/carving_notice.h"
#include "engine/disk/base/dir_session.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/job_flags.h"
#include "engine/disk/jobs/job_interface.h"
#include "engine/disk/tables/geometry_guess.h"
#include "engine/disk/tables/partition_description.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/disk/tables/table_notice.h"
#include "engine/disk/base/text_util.h"
#include "engine/disk/device/win32_device.h"
#include "engine/disk/device/win32_disk_lists.h"
#include "engine/fs/search/search_jobs.h"
#include "engine/fs/undelete/directory_session.h"

// Export names come from recovery_exports.def, so the C names need no decoration of their own.
#define KV_EXPORT extern "C"

namespace {

// Job code takes the window as an opaque job_window, so the HWND is converted here and the
// engine's job headers need no Windows type.
job_window window_of(HWND window) { return reinterpret_cast<job_window>(window); }

// Works in place on each node's disk and hands back the same list, so a null list from a failed
// enumeration passes through as null.
disk_list* prepare_disks(disk_list* list) {
  for (disk_list* node = list; node != nullptr; node = node->next) {
    // The scheme is set before detection, so the field already points at a scheme when the
    // detector runs.
    node->disk->scheme = &scheme_i386;  // the default for Windows drives
    autodetect_partition_scheme(node->disk);
    choose_display_unit(node->disk);
  }
  return list;
}

// The box has no owner window, and MessageBoxA returns only once the user closes it, so whatever
// raises a notice waits here.
void show_box(const char* text, const char* caption) { MessageBoxA(nullptr, text, caption, MB_OK); }

// The clearing's boxes are shown unless a test takes them first.
[[maybe_unused]] const bool table_boxes_installed = (set_table_notice_handler(show_box), true);

// The first partition of the disk's table that starts where the volume does; the rest of the
// table is released.
partition_record* partition_at(disk_record* disk, u64 offset) {
  // A disk with no scheme or no table reader gives the same null as a table without a match.
  if (disk->scheme == nullptr || disk->scheme->read_table == nullptr) return nullptr;
  partition_list* table = disk->scheme->read_table(disk, 0, 0);
  partition_record* found = nullptr;
  for (partition_list* node = table; node != nullptr; node = node->next) {
    // Only the first match is taken. Without the null test a second partition at the same offset
    // would replace the first, whose record is already detached and would leak.
    if (found == nullptr && node->part->part_offset == offset) {
      found = node->part;
      // Detaching the record keeps the list release below from freeing it; from here it belongs to
      // the caller.
      node->part = nullptr;
    }
  }
  partition_list_free(table);
  return found;
}

}  // namespace

KV_EXPORT disk_list* qmx_GetHardDiskList() { return prepare_disks(list_physical_drives()); }
// Job threads keep the raw disk pointer, so a list must outlive any job started on one of its
// disks.
KV_EXPORT int qmx_FreeHardDiskList(disk_list* list) { return disk_list_free(list); }
KV_EXPORT disk_list* qmx_GetPartitionList() { return prepare_disks(list_drive_letters()); }
KV_EXPORT int qmx_FreePartitionList(disk_list* list) { return disk_list_free(list); }

// Returns 1 once the thread is started, 0 when a deep search already runs or no thread could be
// made. Scheme detection and the read-only warning happen on the calling thread before that.
KV_EXPORT int qmx_StartDeeplySearchPartition(disk_record* disk, HWND window) {
  return start_deep_search(disk, window_of(window));
}
// The closing message carries the found list as a pointer in its last parameter, or 0 when the
// body threw. The job does not free that list.
KV_EXPORT int qmx_StartQuicklySearchPartition(disk_record* disk, HWND window) {
  return start_quick_search(disk, window_of(window));
}
// Only raises a flag and returns without waiting. A deep search clears the flag as it starts, so a
// stop sent earlier does not cancel it.
KV_EXPORT void qmx_StopSearchPartition() { search_stop_requested = 1; }

KV_EXPORT int qmx_WriteFindPartition(disk_record* disk, partition_list* list) {
  return write_found_table(disk, list);
}

// The thread uses both records by pointer, so they must stay alive until WM_UNDELETE_DONE arrives.
KV_EXPORT int qmx_StartSearchUnDeletedFiles(disk_record* disk, partition_record* partition, HWND window) {
  return start_undelete(disk, partition, window_of(window));
}
KV_EXPORT void qmx_StopSearchUnDeletedFiles() { undelete_stop_requested = 1; }

// Runs on the calling thread and takes no job claim; of the entry only the inode number is used.
KV_EXPORT int qmx_RecoveryNTFUnDeletedFiles(void* volume, file_entry* entry, const char* folder) {
  return job_bodies().recover_ntfs_file(volume, entry->inode, folder);
}

KV_EXPORT int qmx_RecoveryFATUnDeletedFiles(disk_record* disk, partition_record* partition, file_entry* entry, void*,
                                            dir_session* session) {
  // Folders are not copied; a copy counts only when it is intact.
  if (file_entry_is_directory(session, entry)) return 1;
  // copy_entry reports success as 0, which is turned round here: 0 gives 1, and any other result
  // gives 0.
  return session->copy_entry(disk, partition, session, entry) == 0 ? 1 : 0;
}

// The path is copied before the thread starts, so the caller may release its buffer on return.
// Text beyond JOB_PATH_MAX characters is cut, and a null path becomes an empty one.
KV_EXPORT int qmx_StartDiskImage(disk_record* disk, partition_record* partition, const char* path, HWND window) {
  return start_image(disk, partition, path, window_of(window));
}
KV_EXPORT void qmx_StopDiskImage() { image_stop_requested = 1; }

KV_EXPORT int qmx_write_MBR_code(disk_record* disk) {
  // -1 means the scheme has no boot code writer; otherwise the writer's own result is passed on.
  if (disk->scheme->write_boot_code == nullptr) return -1;
  return disk->scheme->write_boot_code(disk);
}

// Returns 0 when cleared, 1 when the scheme cannot clear and 2 when the write failed. Each outcome
// raises its notice before returning.
KV_EXPORT int qmx_write_clean_table(disk_record* disk) {
  if (disk->scheme->erase_table == nullptr) {
    show_table_notice("Clear partition table not implemented for this partition type.");
    return 1;
  }
  if (disk->scheme->erase_table(disk) != 0) {
    show_table_notice("Write error: Can't clear partition table.");
    return 2;
  }
  show_table_notice("Partition table has been cleared.You have to reboot for the change to take effect.");
  return 0;
}

KV_EXPORT int qmx_carvelo_StartSearchUnFiles(disk_record* disk, partition_record* partition, HWND window,
                                             const char* folder) {
  // Installed before the thread exists, so a notice raised early in the job already finds its
  // handler.
  set_carving_notice_handler(show_box);
  return start_carving(disk, partition, window_of(window), folder);
}
KV_EXPORT void qmx_carvelo_StopSeatchUnFiles() { carving_stop_requested = 1; }

// On success the caller owns the returned record and out names its disk; on failure the result is
// null and out is left untouched.
KV_EXPORT partition_record* qmx_GetDosPartitionFromWindows(disk_list* disks, disk_record* volume, disk_record** out) {
  // The volume's own disk number finds its disk reliably; the firmware text (which two disks
  // of one model share) is only the fallback.
  const long number = win32_disk_number(volume);
  // A negative number means none could be read. A matching disk without a partition at the
  // volume's offset also falls through to the firmware comparison.
  if (number >= 0) {
    for (disk_list* node = disks; node != nullptr; node = node->next) {
      if (win32_disk_number(node->disk) != number) continue;
      if (partition_record* found = partition_at(node->disk, volume->volume_offset)) {
        *out = node->disk;
        return found;
      }
    }
  }
  if (volume->firmware_revision == nullptr) return nullptr;
  for (disk_list* node = disks; node != nullptr; node = node->next) {
    const char* firmware = node->disk->firmware_revision;
    // The null test must come first, because strcmp cannot take a null pointer. With two disks of
    // equal text, the first one holding a partition at exactly the volume's offset wins.
    if (firmware == nullptr || std::strcmp(firmware, volume->firmware_revision) != 0) continue;
    if (partition_record* found = partition_at(node->disk, volume->volume_offset)) {
      *out = node->disk;
      return found;
    }
  }
  return nullptr;
}

KV_EXPORT const char* qmx_GetPartitionDescription(disk_record* disk, partition_record* partition) {
  return describe_partition(DESCRIBE_STATUS, disk, partition);
}

// The caller starts the argument list and still has to end it with va_end; its arguments cannot be
// read again after this call.
KV_EXPORT int korvalen_vsnprintf(char* buffer, size_t size, const char* format, va_list args) {
  return engine_vsnprintf(buffer, size, format, args);
}
