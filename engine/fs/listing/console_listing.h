#pragma once
// The console side of the command-driven tools: a disk's table printed in columns on standard
// output, and the "list" command over the first partition of a list.
struct disk_record;
struct partition_list;

// Prints the table the disk's scheme reads; with backup > 0 it is also appended to the backup file.
void analyse_partition_table(disk_record* disk, int verbose, int save_headers, int backup);
// Logs the files of the list's first partition, through its backup boot sector when it was
// built from one. Returns the list.
partition_list* list_partition_files(disk_record* disk, partition_list* list, int verbose, const char** command);
// list_partition_files when the command cursor holds a text.
void run_list_command(disk_record* disk, partition_list* list, int verbose, const char** command);
