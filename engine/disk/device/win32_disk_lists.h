#pragma once
// The lists of physical drives and drive-letter volumes that the exported interface hands out.
struct disk_list;

disk_list* list_physical_drives();
disk_list* list_drive_letters();
disk_list* list_all_devices(disk_list* list, int flags, int verbose);
