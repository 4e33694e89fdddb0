#include "engine/carve/carving_run.h"
#include "engine/disk/jobs/image_writer.h"
#include "engine/disk/jobs/job_interface.h"
#include "engine/disk/jobs/undelete_list_job.h"
#include "engine/fs/search/search_jobs.h"

// Bodies of the jobs whose work is not part of the engine yet end at once: the NTFS listing
// lists nothing.
namespace {

void lists_nothing(disk_record*, partition_record*, job_window) {}
int record_not_recovered(void*, u32, const char*) { return -2; }

}  // namespace

job_body_table& job_bodies() {
  static job_body_table bodies = {
      deep_search_job,       quick_search_result, lists_nothing,        undelete_list_job,
      write_partition_image, run_carving,         record_not_recovered,
  };
  return bodies;
}
