/*
 * Lists the files of one partition in the log. A session opened through open_dir_session supplies
 * the directory reader; option words are then taken from the command cursor, and either the whole
 * tree or just the starting directory is logged. The session is closed on the way out, and a
 * failed open is logged and returned before any word is consumed.
 */
#include "engine/fs/listing/dir_command.h"

#include "engine/disk/base/dir_session.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_description.h"
#include "engine/disk/tables/partition_log.h"
#include "engine/fs/listing/reader_choice.h"
#include "engine/fs/undelete/directory_log.h"
#include "engine/fs/undelete/file_entry_list.h"

int dir_command(const partition_record* partition, const char** command, disk_record* disk, int verbosity) {
  dir_session session{};
  const int opened = open_dir_session(&session, partition, disk, verbosity);
  session.kind = 0;
  engine_log_info("\n");
  if (opened != 0) {
    log_session_open_failure(disk, partition, opened);
    return opened;
  }
  bool recursive = false;
  // Words may come in either order or repeat; the first unknown one ends the loop and stays at the
  // cursor.
  for (;;) {
    if (take_command_word(command, "recursive")) {
      recursive = true;
    } else if (take_command_word(command, "fullpathname")) {
      session.list_flags |= LIST_FULL_PATHS;
    } else {
      break;
    }
  }
  if (recursive) {
    engine_log_partition(disk, partition);
    dir_partition(disk, partition, &session, session.current_dir_inode);
  } else {
    // The list must be initialised before the reader fills it, and sorted before it is logged.
    file_entry_list list;
    init_file_entry_list(&list);
    session.list_dir(disk, partition, &session, session.current_dir_inode, &list);
    file_entry_list_sort(&list);
    engine_log_directory(&list, &session);
    free_file_entry_list(&list);
  }
  session.close_session(&session);
  engine_free(session.output_folder);
  return opened;
}
