#pragma once
// The command-driven "advanced" menu over a disk's partitions: partitions are selected by
// number and the menu works out which extra tool would apply; its actions change nothing.
struct disk_record;
struct partition_record;

// Reads the table, then the words: a number selects the partition of that order; "type",
// "boot", "copy", "list", "undelete" and "superblock" are passed over; anything else, or a
// number no partition has, ends it. Returns 0.
int advanced_partition_commands(const char** command, disk_record* disk, int verbose);
// The tool hint for the selected partition (an ext or HFS backup search), or null.
const char* advanced_menu_hint();

int is_ntfs_or_exfat_partition(const partition_record* partition);
// PC or Mac type 0xAF, or the HFS type GUID.
int has_hfs_type(const partition_record* partition);
int is_hfs_partition(const partition_record* partition);
int is_hfsplus_partition(const partition_record* partition);
int is_superblock_family_partition(const partition_record* partition);
