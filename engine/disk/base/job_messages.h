#pragma once
// The window messages through which recovery jobs report to the window that started them.
// Every message is a synchronous send: the worker waits until the receiver has handled it.
#include <cstdint>

#include "engine/disk/base/engine_types.h"

struct disk_record;
struct partition_record;
struct dir_session;

// The receiving window (a window handle in the product).
using job_window = void*;

enum job_message : unsigned {
  WM_QUICK_SEARCH_DONE = 2025,
  WM_DEEP_SEARCH_PROGRESS = 2026,
  WM_IMAGE_PROGRESS = 2028,
  WM_IMAGE_DONE = 2029,
  WM_CARVE_PROGRESS = 2031,
  WM_CARVE_DONE = 2032,
  WM_UNDELETE_DONE = 2033,
  WM_UNDELETE_NTFS_FILE = 2034,
  WM_UNDELETE_FILE_LIST = 2035,
};

// wParam of the final deep-search message, which carries the found list.
constexpr std::uintptr_t DEEP_SEARCH_FINISHED = 1000;

// wParam codes of WM_CARVE_PROGRESS.
enum carve_progress_code : unsigned {
  CARVE_PASS_START = 1,
  CARVE_WRITE_FAILED = 2,
  CARVE_ELAPSED = 3,
  CARVE_FILES_FOUND = 4,
  CARVE_POSITION = 5,
  CARVE_ESTIMATE = 6,
  CARVE_PERCENT = 8,
  CARVE_FILE_SAVED = 9,
};

// Sends one message and returns the receiver's result. Without a window nothing is sent.
std::intptr_t send_job_message(job_window window, unsigned message, std::uintptr_t wparam, std::intptr_t lparam);

// The host build has no windows: tests install a receiver that stands in for the window procedure.
using job_message_receiver = std::intptr_t (*)(job_window window, unsigned message, std::uintptr_t wparam,
                                               std::intptr_t lparam);
void set_job_message_receiver(job_message_receiver receiver);

// Carried by WM_UNDELETE_NTFS_FILE and WM_UNDELETE_FILE_LIST; the receiver owns it.
struct job_message_block {
  disk_record* disk;
  partition_record* partition;
  dir_session* session;
  void* entry;   // one file_entry (NTFS) or the head of a file_entry_list (FAT, exFAT)
  void* volume;  // the mounted NTFS volume, or none
  int fs_tag;    // 32 with WM_UNDELETE_NTFS_FILE, 11 with WM_UNDELETE_FILE_LIST
};
#if KV_I686_ABI
static_assert(sizeof(job_message_block) == 24);
#endif
