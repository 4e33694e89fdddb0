/*
 * Runs the start-up steps in order; without a heap it prints directly and skips the reserve and
 * locks.
 */
#include "defrag/native/nvx_startup.h"

#include "defrag/native/nvx_case.h"
#include "defrag/native/nvx_memory.h"
#include "defrag/native/nvx_trace.h"

int nvx_init() {
  nvx_init_case_tables();
  if (!nvx_create_heap()) {
    nvx_print("\nCannot create global memory heap!\n");
    return -1;
  }
  nvx_take_reserve();
  return init_dbg_locks() == 0 ? 0 : -1;
}
