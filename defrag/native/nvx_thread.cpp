/*
 * Starts and ends threads, sleeps, and creates the named mutex through native calls. Failed calls
 * store their status with nvx_set_last_status before tracing, because nvx_trace reads the thread's
 * last status when TRACE_NT_STATUS is given.
 */
#include "defrag/native/nvx_thread.h"

#include "defrag/native/nvx_io.h"
#include "defrag/native/nvx_trace.h"

HANDLE nvx_mutex_handle = nullptr;

int nvx_create_thread(nvx_thread_routine routine, void* parameter) {
  if (!routine) {
    nvx_trace(0, "ERROR: %s: the first parameter is incorrect", "nvx_create_thread");
    return -1;
  }
  HANDLE thread = nullptr;
  CLIENT_ID id = {};
  NTSTATUS status = RtlCreateUserThread(nt_current_process(), nullptr, FALSE, 0, 0, 0,
                                        routine, parameter, &thread, &id);
  if (!NT_SUCCESS(status)) {
    nvx_set_last_status(status);
    nvx_trace(TRACE_NT_STATUS, "ERROR: %s: cannot create thread", "nvx_create_thread");
    return -1;
  }
  // Nobody waits for the thread: it reports through its own state.
  NtClose(thread);
  return 0;
}

void nvx_exit_thread(uint32_t status) {
  NTSTATUS result = NtTerminateThread(nt_current_thread(), static_cast<NTSTATUS>(status));
  nvx_set_last_status(result);
  nvx_trace(TRACE_NT_STATUS, "ERROR: %s: cannot terminate thread", "nvx_exit_thread");
}

void nvx_delay(int32_t ms) {
  LARGE_INTEGER interval;
  // A negative interval is relative and counts 100 ns units, so 50 ms becomes -500000. Without its
  // own case, -1 would turn into a positive value, which means an absolute time long past, and the
  // wait would end at once.
  if (ms == -1)
    interval.QuadPart = static_cast<LONGLONG>(0x8000000000000001ULL);
  else
    interval.QuadPart = -static_cast<LONGLONG>(ms) * 10000;
  NtDelayExecution(FALSE, &interval);
}

int nvx_create_mutex(const wchar_t* name) {
  // Cleared first, so that a failed call leaves null and not the handle from an earlier one.
  nvx_mutex_handle = nullptr;
  if (!name) {
    nvx_trace(0, "ERROR: %s: the first parameter is incorrect", "nvx_create_mutex");
    return -1;
  }
  UNICODE_STRING us;
  RtlInitUnicodeString(&us, name);
  OBJECT_ATTRIBUTES oa;
  InitializeObjectAttributes(&oa, &us, 0, nullptr, nullptr);
  HANDLE mutex = nullptr;
  NTSTATUS status = NtCreateMutant(&mutex, MUTANT_ALL_ACCESS, &oa, FALSE);
  // The collision is an error status, while the other is a success code and would pass NT_SUCCESS;
  // both lead to opening the existing mutex.
  if (status == STATUS_OBJECT_NAME_COLLISION || status == STATUS_OBJECT_NAME_EXISTS) {
    if (mutex) NtClose(mutex);
    mutex = nullptr;
    nvx_trace(0, "INFO:  %s: %ls already exists", "nvx_create_mutex", name);
    status = NtOpenMutant(&mutex, MUTANT_ALL_ACCESS, &oa);
  }
  if (!NT_SUCCESS(status)) {
    nvx_set_last_status(status);
    nvx_trace(TRACE_NT_STATUS, "ERROR: %s: cannot create/open %ls", "nvx_create_mutex", name);
    return -1;
  }
  nvx_mutex_handle = mutex;
  return 0;
}
