/*
 * Opens a directory session on the volume, gathers its current folder into a linked list, logs
 * that list under the heading only when it has entries, and then releases list, session and output
 * folder name.
 */
#include "engine/fs/boot_tools/ntfs_root_listing.h"

#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/base/engine_log.h"
#include "engine/fs/ntfs_undelete/ntfs_volume_session.h"
#include "engine/fs/undelete/directory_log.h"
#include "engine/fs/undelete/file_entry_list.h"

int log_ntfs_root_listing(disk_record* disk, const partition_record* partition, int verbose, const char* heading) {
  dir_session session{};
  const int opened = open_ntfs_dir_session(&session, disk, partition, verbose, nullptr);
  if (opened != 0) return opened == -2 ? -2 : -1;
  file_entry_list list;
  init_file_entry_list(&list);
  session.list_dir(disk, partition, &session, session.current_dir_inode, &list);
  int entries = 0;
  // The list is circular with its head as sentinel, so meeting the head again ends the count, and
  // an empty list gives 0.
  for (const file_entry* entry = list.next; entry != &list; entry = entry->next) ++entries;
  if (entries > 0) {
    engine_log_info("%s", heading);
    engine_log_directory(&list, &session);
  }
  free_file_entry_list(&list);
  session.close_session(&session);
  engine_free(session.output_folder);
  return entries;
}
