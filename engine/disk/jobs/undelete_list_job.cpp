/*
 * Lists one partition's current directory through a directory session and hands the result over in
 * a single message block. That block owns the session and the list, so whoever ends up with it
 * releases both through free_undelete_list_block: the window's receiver, or the job itself when
 * there is no window.
 */
#include "engine/disk/jobs/undelete_list_job.h"

#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/base/dir_session.h"
#include "engine/disk/base/job_flags.h"
#include "engine/fs/listing/reader_choice.h"
#include "engine/fs/undelete/directory_session.h"
#include "engine/fs/undelete/file_entry_list.h"

namespace {
constexpr int FILE_LIST_TAG = 11;
}

int undelete_list_job(disk_record* disk, partition_record* partition, job_window window) {
  dir_session* session = engine_new<dir_session>();
  const int opened = open_dir_session(session, partition, disk, 0);
  session->kind = 0;
  undelete_stop_requested = 0;
  // After a failed open only the session's own memory is released, without calling close_session.
  if (opened != 0) {
    engine_free(session);
    return opened;
  }
  session->list_flags |= LIST_FULL_PATHS;
  file_entry_list* list = new_file_entry_list();
  const int listed = session->list_dir(disk, partition, session, session->current_dir_inode, list);
  job_message_block* block = engine_new<job_message_block>();
  *block = {disk, partition, session, list, nullptr, FILE_LIST_TAG};
  if (window != nullptr)
    send_job_message(window, WM_UNDELETE_FILE_LIST, 0, reinterpret_cast<std::intptr_t>(block));
  else
    free_undelete_list_block(block);
  // The result sits in a local because the block, and the list with it, may already be gone here.
  return listed < 0 ? -1 : 0;
}

void free_undelete_list_block(job_message_block* block) {
  if (block == nullptr) return;
  if (block->session != nullptr) {
    // Closing comes first, since close_session still needs the session's memory.
    if (block->session->close_session != nullptr) block->session->close_session(block->session);
    engine_free(block->session->output_folder);
    engine_free(block->session);
  }
  if (auto* list = static_cast<file_entry_list*>(block->entry)) {
    free_file_entry_list(list);
    engine_free(list);
  }
  engine_free(block);
}
