/*
 * Prepares a session and tells folders from other entries. start_dir_session must have set
 * list_dir first, since that pointer is how a FAT session is recognised.
 */
#include "engine/fs/undelete/directory_session.h"

#include <cstring>

#include "engine/fs/undelete/fat_directory.h"

namespace {

constexpr u32 FAT_DIRECTORY_ATTRIBUTE = 0x10;
constexpr u32 POSIX_TYPE_MASK = 0xF000;
constexpr u32 POSIX_DIRECTORY = 0x4000;

}  // namespace

bool file_entry_is_directory(const dir_session* session, const file_entry* entry) {
  // The two tests cannot be merged: a POSIX file with mode 0664 also has bit 0x10 set and would
  // pass for a folder.
  if (session->list_dir == fat_list_directory) return (entry->mode & FAT_DIRECTORY_ATTRIBUTE) != 0;
  return (entry->mode & POSIX_TYPE_MASK) == POSIX_DIRECTORY;
}

void start_dir_session(dir_session* session, int verbosity, u32 list_flags, const dir_session_operations& operations,
                       void* fs_private) {
  std::strcpy(session->current_path, "/");
  session->current_dir_inode = 0;
  session->list_flags = list_flags;
  session->capability_flags = CAN_LIST_DELETED;
  session->verbosity = verbosity;
  session->list_dir = operations.list_dir;
  session->copy_entry = operations.copy_entry;
  session->close_session = operations.close_session;
  session->output_folder = nullptr;
  session->fs_private = fs_private;
}
