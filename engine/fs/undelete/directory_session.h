#pragma once
// Choosing the reader of a partition, and what the readers' entries mean to their users.
#include "engine/disk/jobs/dir_session.h"

// 0 opened, -1 the file system could not be opened, -2 no reader for it.
int open_dir_session(dir_session* session, const partition_record* partition, disk_record* disk, int verbosity);

// FAT entries carry the attribute byte as their mode, the other readers a POSIX mode.
bool file_entry_is_directory(const dir_session* session, const file_entry* entry);
