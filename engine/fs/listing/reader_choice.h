#pragma once
// Choosing the reader of a partition: FAT, exFAT or NTFS, by its type and its contents.
#include "engine/disk/base/dir_session.h"

// 0 opened, -1 the file system could not be opened, -2 no reader for it.
int open_dir_session(dir_session* session, const partition_record* partition, disk_record* disk, int verbosity);
