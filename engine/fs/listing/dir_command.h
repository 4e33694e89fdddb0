#pragma once
// The "list" action of the command-driven tools: opens a session on a partition and logs its root
// or its tree.
struct disk_record;
struct partition_record;

// The words it knows ("recursive", "fullpathname") are taken from the command cursor. Returns the
// open's result.
int dir_command(const partition_record* partition, const char** command, disk_record* disk, int verbosity);
