#include <atomic>
#include <cstring>
#include <thread>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/device/file_device.h"
#include "engine/disk/device/io_redirection.h"
#include "engine/disk/base/job_flags.h"
#include "engine/disk/jobs/job_interface.h"
#include "engine/disk/tables/geometry_guess.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/tables/partition_schemes.h"

namespace {

std::atomic<bool> busy[JOB_KIND_COUNT];

// Marks the kind busy; false when a job of the kind already runs.
bool claim(job_kind_id kind) { return !busy[kind].exchange(true); }
void release_claim(job_kind_id kind) { busy[kind] = false; }

// Starts the body on its own thread. The claim stays until the body has sent its final message
// and returns. A body that fails still sends its kind's final message, through `failed`, so the
// window waiting for it is never left waiting; a start that cannot make the thread frees the kind.
template <typename Body, typename Failed>
int launch(job_kind_id kind, Body body, Failed failed) {
  try {
    std::thread([kind, body, failed]() mutable {
      try {
        body();
      } catch (...) {
        // Nothing may cross the thread's start routine.
        try {
          failed();
        } catch (...) {
        }
      }
      release_claim(kind);
    }).detach();
    return 1;
  } catch (...) {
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

// The caller's path, cut to the engine's limit. A fixed buffer: nothing is allocated in the
// caller's thread between the claim and the thread's start.
struct job_path {
  char text[JOB_PATH_MAX + 1];
};
job_path bounded_path(const char* path) {
  job_path copy{};
  if (path != nullptr) std::strncpy(copy.text, path, JOB_PATH_MAX);
  return copy;
}

// Lets the undelete listing read a partition's boot sector from its backup while it runs, and
// removes that again however the listing ends.
class boot_redirection {
 public:
  boot_redirection(disk_record* disk, const partition_record* partition)
      : disk_(disk), origin_(partition->part_offset + partition->boot_origin_offset),
        active_(partition->boot_offset != 0 && partition->boot_size > 0) {
    if (active_)
      io_redir_add_redir(disk, origin_, partition->boot_size, partition->part_offset + partition->boot_offset,
                         nullptr);
  }
  ~boot_redirection() {
    if (active_) io_redir_del_redir(disk_, origin_);
  }
  boot_redirection(const boot_redirection&) = delete;
  boot_redirection& operator=(const boot_redirection&) = delete;

 private:
  disk_record* disk_;
  u64 origin_;
  bool active_;
};

// Final results sent when a job body fails: a write failure for the image, a refused run for
// carving, a listing that could not open its file system.
constexpr int IMAGE_BODY_FAILED = -2;
constexpr int CARVING_BODY_FAILED = -1;
constexpr int UNDELETE_BODY_FAILED = -1;

}  // namespace

bool job_running(job_kind_id kind) { return busy[kind]; }

int start_deep_search(disk_record* disk, job_window window) {
  // The busy test comes first: a running job may be using this disk.
  if (!claim(JOB_DEEP_SEARCH)) return 0;
  // Cleared before the thread exists, so a stop asked for from now on is never lost.
  search_stop_requested = 0;
  prepare_search(disk);
  engine_log_info("\nAnalyse ");
  engine_log_info("%s\n", disk->describe(disk));
  warn_before_search(disk);
  return launch(
      JOB_DEEP_SEARCH,
      [disk, window] {
        partition_list* table = read_current_table(disk);
        job_bodies().deep_search(disk, table, window);
        partition_list_free(table);
      },
      [window] { send_job_message(window, WM_DEEP_SEARCH_PROGRESS, DEEP_SEARCH_FINISHED, 0); });
}

int start_quick_search(disk_record* disk, job_window window) {
  if (!claim(JOB_QUICK_SEARCH)) return 0;
  prepare_search(disk);
  warn_before_search(disk);
  return launch(
      JOB_QUICK_SEARCH,
      [disk, window] {
        partition_list* table = read_current_table(disk);
        partition_list* found = job_bodies().quick_search(disk, table);
        partition_list_free(table);
        send_job_message(window, WM_QUICK_SEARCH_DONE, 0, reinterpret_cast<std::intptr_t>(found));
      },
      [window] { send_job_message(window, WM_QUICK_SEARCH_DONE, 0, 0); });
}

int start_undelete(disk_record* disk, partition_record* partition, job_window window) {
  if (!claim(JOB_UNDELETE)) return 0;
  return launch(
      JOB_UNDELETE,
      [disk, partition, window] {
        int result = 0;
        {
          const boot_redirection redirection(disk, partition);
          if (is_ntfs_listing(partition))
            result = job_bodies().undelete_ntfs(disk, partition, window);
          else
            result = job_bodies().undelete_list(disk, partition, window);
        }
        send_job_message(window, WM_UNDELETE_DONE, 0, result);
      },
      [window] { send_job_message(window, WM_UNDELETE_DONE, 0, UNDELETE_BODY_FAILED); });
}

int start_image(disk_record* disk, partition_record* partition, const char* path, job_window window) {
  if (!claim(JOB_IMAGE)) return 0;
  return launch(
      JOB_IMAGE,
      [disk, partition, window, image = bounded_path(path)] {
        int result = job_bodies().image(image.text, window, disk, partition);
        send_job_message(window, WM_IMAGE_DONE, 0, result);
      },
      [window] { send_job_message(window, WM_IMAGE_DONE, 0, IMAGE_BODY_FAILED); });
}

int start_carving(disk_record* disk, partition_record* partition, job_window window, const char* folder) {
  if (!claim(JOB_CARVING)) return 0;
  return launch(
      JOB_CARVING,
      [disk, partition, window, output = bounded_path(folder)] {
        int result = job_bodies().carving(output.text, window, disk, partition);
        send_job_message(window, WM_CARVE_DONE, 0, result);
      },
      [window] { send_job_message(window, WM_CARVE_DONE, 0, CARVING_BODY_FAILED); });
}
