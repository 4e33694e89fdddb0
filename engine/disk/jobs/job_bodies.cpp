#include "engine/carve/carving_run.h"
#include "engine/disk/jobs/image_writer.h"
#include "engine/disk/jobs/job_interface.h"
#include "engine/disk/jobs/undelete_list_job.h"
#include "engine/fs/ntfs_undelete/ntfs_undelete_scan.h"

// Bodies of the jobs whose work is not part of the engine yet end at once: a search finds
// nothing.
namespace {

void deep_search_finds_nothing(disk_record*, partition_list*, job_window window) {
  send_job_message(window, WM_DEEP_SEARCH_PROGRESS, DEEP_SEARCH_FINISHED, 0);
}
partition_list* quick_search_finds_nothing(disk_record*, partition_list*) { return nullptr; }

}  // namespace

job_body_table& job_bodies() {
  static job_body_table bodies = {
      deep_search_finds_nothing, quick_search_finds_nothing, ntfs_undelete_scan_job, undelete_list_job,
      write_partition_image,     run_carving,                undelete_ntfs_file,
  };
  return bodies;
}
