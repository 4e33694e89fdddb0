#pragma once
// What the readers' entries mean to their users, and what every reader sets at its open.
#include "engine/disk/base/dir_session.h"

// FAT entries carry the attribute byte as their mode, the other readers a POSIX mode.
bool file_entry_is_directory(const dir_session* session, const file_entry* entry);

// What every reader sets at its open: the root as the current folder, deleted entries listed.
struct dir_session_operations {
  int (*list_dir)(disk_record*, const partition_record*, dir_session*, u32, file_entry_list*);
  int (*copy_entry)(disk_record*, const partition_record*, dir_session*, const file_entry*);
  void (*close_session)(dir_session*);
};
void start_dir_session(dir_session* session, int verbosity, u32 list_flags, const dir_session_operations& operations,
                       void* fs_private);
