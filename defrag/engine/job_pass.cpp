#include "defrag/engine/job_pass.h"

#include "defrag/native/nvx_file.h"
#include "defrag/native/nvx_size.h"
#include "defrag/native/nvx_trace.h"

int open_volume_for_moves(job_context* job) {
  wchar_t path[] = L"\\??\\A:";
  path[4] = static_cast<wchar_t>(job->volume_letter);
  job->opened_volume = nvx_fopen(path, "r");
  return job->opened_volume ? 0 : -1;
}

void close_volume_for_moves(job_context* job) {
  if (job->opened_volume) nvx_fclose(job->opened_volume);
  job->opened_volume = nullptr;
}

void clear_file_flags(job_context* job, uint32_t flags) {
  if (nvx_filelist_entry* e = job->filelist) {
    do {
      e->engine_flags &= ~flags;
      e = e->next;
    } while (e != job->filelist);
  }
}

void trace_moved_clusters(const char* step, uint64_t clusters, job_context* job) {
  char size[32];
  nvx_bytes_to_hr(clusters * job->volume.bytes_per_cluster, 1, size, sizeof size);
  nvx_trace(0, "INFO:  %s: %llu clusters moved", step, static_cast<unsigned long long>(clusters));
  nvx_trace(0, "INFO:  %s: %s moved", step, size);
}
