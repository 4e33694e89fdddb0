#pragma once
// The command-driven partition recovery: search, list, lay out, ask, write the table and then
// check the boot sectors of the partitions that were found through a backup copy.
struct disk_record;
struct partition_list;

// Words read from the command text by its steps: "search" (again, deeper), "noconfirm",
// "write", and those of the listing and of the boot-sector tools. Returns 0.
int partition_recovery_flow(disk_record* disk, const partition_list* hints, int verbose, int dump,
                            const char** command, int align, int repair);
// Runs the boot-sector tool of each partition whose boot sector came from a backup copy.
int use_backup(disk_record* disk, const char** command, const partition_list* list, int verbose, int dump,
               int repair);
