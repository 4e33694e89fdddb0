#pragma once
// Checks of a FAT volume that report and write nothing: the FAT copies compared sector by sector
// with every entry checked, and the fixed root directory looked over for impossible entries.
struct disk_record;
struct partition_record;

// 0 when the walk ran, 1 when the boot sector is unusable or has other than 1 or 2 FATs.
int repair_FAT_table(disk_record* disk, partition_record* partition, int verbose, const char** command);
// 1 for a partition other than FAT12/16 or an unusable boot sector, else 0.
int FAT_init_rootdir(disk_record* disk, partition_record* partition, int verbose, const char** command);
