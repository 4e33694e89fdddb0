// The NTFS undelete listing written to the engine log, for the command-driven tools.
#include <atomic>

#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_log.h"
#include "engine/fs/ntfs_undelete/ntfs_undelete_scan.h"
#include "engine/fs/ntfs_undelete/ntfs_volume_session.h"
#include "engine/fs/undelete/directory_log.h"
#include "engine/fs/undelete/file_entry_list.h"

// Returns 1 when at least one entry's year lies from 2000 to 2012 and 0 otherwise, so an empty
// list gives 0. The answer does not affect what is printed.
int engine_log_undelete_list(const partition_record* partition, const dir_session* session, disk_record* disk,
                             const file_entry_list* list) {
  engine_log_partition(disk, partition);
  engine_log_info("Directory %s\n", session->current_path);
  int plausible = 0;
  // The list is circular and its head holds no file: the walk starts after the head and ends on
  // coming back to it.
  for (const file_entry* e = list->next; e != list; e = e->next) {
    const listing_texts texts = listing_texts_of(e);
    if (texts.year >= 2000 && texts.year <= 2012) plausible = 1;
    engine_log_info("%s%7lu %s %5u %5u %9llu %s %s\n", (e->entry_flags & ENTRY_DELETED) != 0 ? "X" : " ",
                    static_cast<unsigned long>(e->inode), texts.mode, e->user, e->group,
                    static_cast<unsigned long long>(e->size), texts.date, e->name);
  }
  return plausible;
}

// Returns the result of opening the session: 0 once the listing was written, otherwise the failure
// code, returned before any list is set up. The year verdict of the listing is not passed on to
// the caller.
int ntfs_undelete_log_partition(disk_record* disk, const partition_record* partition, int verbosity) {
  const std::atomic<int> never{0};
  dir_session session{};
  const int opened = open_ntfs_dir_session(&session, disk, partition, verbosity, &never);
  if (opened != 0) {
    log_session_open_failure(disk, partition, opened);
    return opened;
  }
  file_entry_list list;
  init_file_entry_list(&list);
  ntfs_undelete_scan_to_list(ntfs_private_of(&session), &list);
  engine_log_undelete_list(partition, &session, disk, &list);
  free_file_entry_list(&list);
  session.close_session(&session);
  return opened;
}
