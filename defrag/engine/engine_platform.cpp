/*
 * Keeps one process-wide table of the two calls; a caller can replace entries through the
 * reference.
 */
#include "defrag/engine/engine_platform.h"

#include "defrag/native/nvx_process.h"

engine_platform& engine_system() {
  static engine_platform calls = {nvx_os_version, nvx_create_thread};
  return calls;
}
