/*
 * Holds the single table of job functions, built on the first call and returned by reference, so
 * that tests can replace entries for jobs started later.
 */
#include "engine/carve/carving_run.h"
#include "engine/disk/jobs/image_writer.h"
#include "engine/disk/jobs/job_interface.h"
#include "engine/disk/jobs/undelete_list_job.h"
#include "engine/fs/ntfs_undelete/ntfs_undelete_scan.h"
#include "engine/fs/search/search_jobs.h"

job_body_table& job_bodies() {
  // Entries are matched by position and must follow the field order of job_body_table.
  static job_body_table bodies = {
      deep_search_job,       quick_search_result, ntfs_undelete_scan_job, undelete_list_job,
      write_partition_image, run_carving,         undelete_ntfs_file,
  };
  return bodies;
}
