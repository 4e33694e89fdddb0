#include <atomic>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/helpers/engine_alloc.h"
#include "engine/disk/helpers/engine_log.h"
#include "engine/disk/device/file_device.h"
#include "engine/disk/helpers/chs.h"
#include "engine/disk/device/io_redirection.h"
#include "engine/disk/jobs/job_interface.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/tables/partition_schemes.h"

namespace {

std::atomic<bool> busy[JOB_KIND_COUNT];

struct job_args {
  disk_record* disk;
  partition_record* partition;
  std::string path;
  job_window window;
};

// Marks the kind busy; false when a job of the kind already runs.
bool claim(job_kind_id kind) { return !busy[kind].exchange(true); }
void release_claim(job_kind_id kind) { busy[kind] = false; }

// Starts the body on its own thread. The claim stays until the body has sent its final
// message and returns; on failure it is dropped at once.
template <typename Body>
int launch(job_kind_id kind, Body body) {
  try {
    std::thread([kind, body]() mutable {
      try {
        body();
      } catch (...) {
        // Nothing may cross the thread's start routine; a failed body still frees its kind.
      }
      release_claim(kind);
    }).detach();
    return 1;
  } catch (const std::system_error&) {
    release_claim(kind);
    return 0;
  }
}

partition_list* read_current_table(disk_record* disk) {
  const partition_scheme* scheme = disk->scheme;
  return scheme->read_table != nullptr ? scheme->read_table(disk, 2, 1) : nullptr;
}

void prepare_search(disk_record* disk) {
  autodetect_partition_scheme(disk);
  choose_display_unit(disk);
}

void warn_before_search(disk_record* disk) {
  check_lba28_limit(disk);
  if ((disk->access_flags & DISK_ACCESS_READ_WRITE) == 0) warn_read_only();
}

bool is_ntfs_listing(const partition_record* partition) {
  if (partition->upart_type == UP_NTFS) return true;
  return partition->scheme == &scheme_i386 && (partition->type_i386 == 0x07 || partition->type_i386 == 0x17) &&
         partition->upart_type != UP_EXFAT;
}

std::string bounded_path(const char* path) {
  std::string text = path != nullptr ? path : "";
  if (text.size() > JOB_PATH_MAX) text.resize(JOB_PATH_MAX);
  return text;
}

}  // namespace

bool job_running(job_kind_id kind) { return busy[kind]; }

int start_deep_search(disk_record* disk, job_window window) {
  // The busy test comes first: a running job may be using this disk.
  if (!claim(JOB_DEEP_SEARCH)) return 0;
  prepare_search(disk);
  engine_log_info("\nAnalyse ");
  engine_log_info("%s\n", disk->describe(disk));
  warn_before_search(disk);
  return launch(JOB_DEEP_SEARCH, [disk, window] {
    partition_list* table = read_current_table(disk);
    job_bodies().deep_search(disk, table, window);
    partition_list_free(table);
  });
}

int start_quick_search(disk_record* disk, job_window window) {
  if (!claim(JOB_QUICK_SEARCH)) return 0;
  prepare_search(disk);
  warn_before_search(disk);
  return launch(JOB_QUICK_SEARCH, [disk, window] {
    partition_list* table = read_current_table(disk);
    partition_list* found = job_bodies().quick_search(disk, table);
    send_job_message(window, WM_QUICK_SEARCH_DONE, 0, reinterpret_cast<std::intptr_t>(found));
    partition_list_free(table);
  });
}

int start_undelete(disk_record* disk, partition_record* partition, job_window window) {
  if (!claim(JOB_UNDELETE)) return 0;
  return launch(JOB_UNDELETE, [disk, partition, window] {
    const bool redirect = partition->boot_offset != 0 && partition->boot_size > 0;
    const u64 origin = partition->part_offset + partition->boot_origin_offset;
    if (redirect) io_redir_add_redir(disk, origin, partition->boot_size, partition->part_offset + partition->boot_offset,
                                     nullptr);
    int result = 0;
    if (is_ntfs_listing(partition))
      job_bodies().undelete_ntfs(disk, partition, window);
    else
      result = job_bodies().undelete_list(disk, partition, window);
    if (redirect) io_redir_del_redir(disk, origin);
    send_job_message(window, WM_UNDELETE_DONE, 0, result);
  });
}

int start_image(disk_record* disk, partition_record* partition, const char* path, job_window window) {
  if (!claim(JOB_IMAGE)) return 0;
  return launch(JOB_IMAGE, [disk, partition, window, image = bounded_path(path)] {
    int result = job_bodies().image(image.c_str(), window, disk, partition);
    send_job_message(window, WM_IMAGE_DONE, 0, result);
  });
}

int start_carving(disk_record* disk, partition_record* partition, job_window window, const char* folder) {
  if (!claim(JOB_CARVING)) return 0;
  return launch(JOB_CARVING, [disk, partition, window, output = bounded_path(folder)] {
    int result = job_bodies().carving(output.c_str(), window, disk, partition);
    send_job_message(window, WM_CARVE_DONE, 0, result);
  });
}
