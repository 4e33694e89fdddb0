#pragma once
// The five kinds of recovery job: each runs on a worker thread of its own, at most one per
// kind, and reports to the caller's window with synchronous messages.
#include "engine/disk/base/engine_types.h"
#include "engine/disk/base/job_messages.h"

struct disk_record;
struct partition_record;
struct partition_list;

enum job_kind_id : int { JOB_DEEP_SEARCH, JOB_QUICK_SEARCH, JOB_UNDELETE, JOB_IMAGE, JOB_CARVING, JOB_KIND_COUNT };

// Longest image path or output folder a job keeps, terminator excluded.
constexpr unsigned JOB_PATH_MAX = 259;

// What each job does on its thread, between the common steps of the job interface. The
// product binds the engine's own bodies; tests put their own in place.
struct job_body_table {
  // Runs the deep search over the table read from the disk and sends the final
  // WM_DEEP_SEARCH_PROGRESS (wParam 1000) itself.
  void (*deep_search)(disk_record* disk, partition_list* table, job_window window);
  // Returns the quick search's list, which the thread sends with WM_QUICK_SEARCH_DONE.
  partition_list* (*quick_search)(disk_record* disk, partition_list* table);
  // Lists an NTFS partition's deleted files, one WM_UNDELETE_NTFS_FILE per stream; the result
  // goes out with WM_UNDELETE_DONE.
  int (*undelete_ntfs)(disk_record* disk, partition_record* partition, job_window window);
  // Lists another file system's files with one WM_UNDELETE_FILE_LIST; the result goes out
  // with WM_UNDELETE_DONE.
  int (*undelete_list)(disk_record* disk, partition_record* partition, job_window window);
  // Writes the partition image; the result goes out with WM_IMAGE_DONE.
  int (*image)(const char* path, job_window window, disk_record* disk, const partition_record* partition);
  // Carves files into the folder; the result goes out with WM_CARVE_DONE.
  int (*carving)(const char* folder, job_window window, disk_record* disk, partition_record* partition);
  // Recovers one NTFS record into a folder (qmx_RecoveryNTFUnDeletedFiles).
  int (*recover_ntfs_file)(void* volume, u32 record, const char* folder);
};

job_body_table& job_bodies();

// 1 when started, 0 when a job of the kind runs (or its thread could not be made).
int start_deep_search(disk_record* disk, job_window window);
int start_quick_search(disk_record* disk, job_window window);
int start_undelete(disk_record* disk, partition_record* partition, job_window window);
int start_image(disk_record* disk, partition_record* partition, const char* path, job_window window);
int start_carving(disk_record* disk, partition_record* partition, job_window window, const char* folder);
bool job_running(job_kind_id kind);
