#pragma once
// Command-driven checks of a partition's boot sector (or volume header) against its backup:
// each cycle reports both copies, offers the actions that apply (letters D dump, O primary,
// B backup, R rebuild, M repair MFT, C repair FAT, L list) and takes one command word.
// An unknown word, a word whose action is not offered, or the end of the text ends the tool.
struct disk_record;
struct partition_record;

int ntfs_boot_sector(const char** command, disk_record* disk, partition_record* partition, int verbose, int expert);
// A FAT32 partition whose backup alone is valid is read through the backup (boot_offset) until
// "backupfat" chooses the primary again.
int fat32_boot_sector(const char** command, disk_record* disk, partition_record* partition, int verbose, int dump,
                      int expert);
int HFS_HFSP_boot_sector(const char** command, disk_record* disk, partition_record* partition, int verbose);

// The offered actions of the last report of any of these tools on this thread (for tests).
const char* boot_tool_options();
