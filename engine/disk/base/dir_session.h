#pragma once
// Listing records that reach the task modules through the undelete messages and the per-file
// recovery exports, so their layout is an interface (32-bit pointers on the shipped build).
#include "engine/disk/base/engine_types.h"

struct disk_record;
struct partition_record;

// ENTRY_PAST_CHAIN: found in a cluster read on past a deleted folder's lost chain, so the
// folder it belongs to is a guess. ENTRY_PARTIAL_PATH: the path is only the tail of the real one
// (the parent walk stopped before the root).
enum file_entry_flags : u32 { ENTRY_DELETED = 1, ENTRY_STREAM = 4, ENTRY_PAST_CHAIN = 8, ENTRY_PARTIAL_PATH = 16 };

struct file_entry {
  file_entry* next;
  file_entry* previous;
  char* name;
  u32 inode;
  u32 mode;
  u32 user;
  u32 group;
  u64 size;
  s64 access_time;
  s64 modification_time;
  s64 change_time;
  u32 entry_flags;
};

// A circular list whose head is a file_entry without a name.
using file_entry_list = file_entry;

enum dir_list_flags : u32 {
  LIST_DELETED = 1,
  LIST_FAT12 = 2,
  LIST_FAT16 = 4,
  LIST_FULL_PATHS = 8,
  LIST_STREAMS = 16,
};

enum dir_capability_flags : u32 { CAN_LIST_DELETED = 1, CAN_LIST_STREAMS = 2 };

struct dir_session {
  int kind;
  char current_path[1024];
  u32 current_dir_inode;
  int verbosity;
  u32 list_flags;
  u32 capability_flags;
  int (*list_dir)(disk_record* disk, const partition_record* partition, dir_session* session, u32 directory,
                  file_entry_list* list);
  int (*copy_entry)(disk_record* disk, const partition_record* partition, dir_session* session,
                    const file_entry* entry);
  void (*close_session)(dir_session* session);
  char* output_folder;
  void* fs_private;
};

#if KV_I686_ABI
static_assert(sizeof(file_entry) == 72);
static_assert(offsetof(file_entry, size) == 32);
static_assert(sizeof(dir_session) == 1064);
static_assert(offsetof(dir_session, list_dir) == 1044);
#endif
