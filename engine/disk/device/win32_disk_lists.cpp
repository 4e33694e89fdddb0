/*
 * Builds disk lists by trying fixed Windows device names, \\.\PhysicalDrive0 to 15 and \\.\C: to
 * \\.\Z:. Each name goes through file_test_availability_win32, and the result goes to an insert
 * function whose return value is the new list head and must be kept. Two lists start empty and ask
 * for read-write access; the third extends the caller's list with the caller's flags.
 */
#include "engine/disk/device/win32_disk_lists.h"

#include <cstdio>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/device/win32_device.h"

namespace {

void physical_drive_name(char* name, std::size_t size, unsigned number) {
  std::snprintf(name, size, "\\\\.\\PhysicalDrive%u", number);
}

void drive_letter_name(char* name, std::size_t size, char letter) {
  std::snprintf(name, size, "\\\\.\\%c:", letter);
}

}  // namespace

disk_list* list_physical_drives() {
  disk_list* list = nullptr;
  char name[32];
  for (unsigned n = 0; n <= 15; ++n) {
    physical_drive_name(name, sizeof name, n);
    list = disk_list_insert(list, file_test_availability_win32(name, 0, DISK_ACCESS_READ_WRITE));
  }
  return list;
}

disk_list* list_drive_letters() {
  disk_list* list = nullptr;
  char name[32];
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    drive_letter_name(name, sizeof name, letter);
    list = disk_list_insert(list, file_test_availability_win32(name, 0, DISK_ACCESS_READ_WRITE));
  }
  return list;
}

disk_list* list_all_devices(disk_list* list, int flags, int verbose) {
  const bool every = (flags & DISK_ACCESS_LIST_EVERY_DEVICE) != 0;
  const bool was_empty = list == nullptr;
  char name[32];
  for (unsigned n = 0; n <= 15; ++n) {
    physical_drive_name(name, sizeof name, n);
    disk_record* disk = file_test_availability_win32(name, verbose, flags);
    // was_empty is taken before the loop because the first insert changes list. Drive numbers
    // differ from one another, so a list that came in empty needs no duplicate check here.
    list = (was_empty || every) ? disk_list_insert(list, disk) : disk_list_insert_nodup(list, disk, name, verbose);
  }
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    drive_letter_name(name, sizeof name, letter);
    disk_record* disk = file_test_availability_win32(name, verbose, flags);
    // Letters are checked even if the list came in empty, since the physical drives above may be
    // in it by now.
    list = every ? disk_list_insert(list, disk) : disk_list_insert_nodup(list, disk, name, verbose);
  }
  return list;
}
