#pragma once
// The two system answers a job depends on, behind one table so that tests can change them:
// the Windows version number and the start of the engine thread.
#include "defrag/native/nvx_thread.h"

struct engine_platform {
  int (*os_version)();  // major x 10 + minor
  int (*create_thread)(nvx_thread_routine routine, void* parameter);  // 0 or -1
};

// The table in use; starts with the native layer's calls.
engine_platform& engine_system();
