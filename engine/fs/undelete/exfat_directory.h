#pragma once
// The exFAT reader behind a dir_session: entry sets (deleted ones included) of whole folders,
// and copies by chain or by run, deleted files only over clusters the allocation bitmap marks free.
#include <cstddef>
#include <vector>

#include "engine/disk/base/dir_session.h"

// Longest folder the format allows.
constexpr u64 EXFAT_DIRECTORY_MAX_BYTES = 256ull << 20;

int open_exfat_dir_session(const partition_record* partition, dir_session* session, disk_record* disk,
                           int verbosity);
// Appends the folder's entries; 0, or -1 when it could not be read whole (what was read is kept).
int exfat_list_directory(disk_record* disk, const partition_record* partition, dir_session* session,
                         u32 first_cluster, file_entry_list* list);
// 0 intact, 1 written but not intact, -1 failed.
int exfat_copy(disk_record* disk, const partition_record* partition, dir_session* session, const file_entry* entry);
void close_exfat_dir_session(dir_session* session);

// Where a listed entry's data lies, which the file_entry has no room for.
struct exfat_stream {
  u32 first_cluster;
  u64 length;
  bool no_fat_chain;
  bool directory;
};

struct exfat_directory_extras {
  std::vector<exfat_stream> streams;  // one per listed entry, in list order
  u32 bitmap_cluster = 0;             // the allocation bitmap's entry, when the folder holds it
  u64 bitmap_length = 0;
};

int exfat_dir_entries_to_list(const u8* buffer, std::size_t size, u32 flags, file_entry_list* list,
                              exfat_directory_extras* extras = nullptr);
