#pragma once
// The recovery engine's single text log. Lines go to one stream once it is opened; nothing in
// the shipped program opens it, so writes are dropped. Each thread has its own level mask, so a
// job that silences its log for a while does not silence another job.
#include <cstdarg>
#include <cstdio>

#include "engine/disk/base/engine_types.h"

enum engine_log_level : unsigned {
  LOG_DEBUG = 1,
  LOG_TRACE = 2,
  LOG_QUIET = 4,
  LOG_INFO = 8,
  LOG_VERBOSE = 16,
  LOG_PROGRESS = 32,
  LOG_WARNING = 64,
  LOG_ERROR = 128,
  LOG_SYSTEM_ERROR = 256,
  LOG_CRITICAL = 512,
};

constexpr int LOG_DEFAULT_MASK = 0x3fe;

int engine_log_at_level(unsigned level, const char* format, ...) KV_PRINTF(2, 3);
int engine_log_debug(const char* format, ...) KV_PRINTF(1, 2);
int engine_log_trace(const char* format, ...) KV_PRINTF(1, 2);
int engine_log_quiet(const char* format, ...) KV_PRINTF(1, 2);
int engine_log_info(const char* format, ...) KV_PRINTF(1, 2);
int engine_log_verbose(const char* format, ...) KV_PRINTF(1, 2);
int engine_log_progress(const char* format, ...) KV_PRINTF(1, 2);
int engine_log_warning(const char* format, ...) KV_PRINTF(1, 2);
int engine_log_error(const char* format, ...) KV_PRINTF(1, 2);
int engine_log_system_error(const char* format, ...) KV_PRINTF(1, 2);
int engine_log_critical(const char* format, ...) KV_PRINTF(1, 2);
int engine_log_text(const char* text);
int engine_log_vprintf(const char* format, va_list args);

// Sets this thread's mask; returns the previous one.
int engine_log_set_mask(int mask);
FILE* engine_log_open(const char* file_name, int truncate, int* error);
FILE* engine_log_open_home(const char* file_name, int truncate, int* error);
void engine_log_flush();
int engine_log_close();
int engine_log_error_flag();

void engine_log_hex_dump(const void* buffer, unsigned size);
void engine_log_hex_compare(const void* first, const void* second, unsigned size);

// Restores the caller's mask when a quiet stretch (autodetection, content checks) ends.
class log_mask_scope {
 public:
  explicit log_mask_scope(int mask) : saved_(engine_log_set_mask(mask)) {}
  ~log_mask_scope() { engine_log_set_mask(saved_); }
  log_mask_scope(const log_mask_scope&) = delete;
  log_mask_scope& operator=(const log_mask_scope&) = delete;

 private:
  int saved_;
};
