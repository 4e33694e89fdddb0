#pragma once
// Threads, waits and the named mutex of the native layer.
#include <cstdint>

#include "defrag/native/nt_api.h"

typedef nt_user_thread_start nvx_thread_routine;  // NTSTATUS NTAPI routine(void* parameter)

int nvx_create_thread(nvx_thread_routine routine, void* parameter);
// Ends the calling thread; returns only when the system refuses.
void nvx_exit_thread(uint32_t status);
// ms: milliseconds, or -1 for the longest wait the system accepts.
void nvx_delay(int32_t ms);
// Creates (or opens, when it exists) the named mutex into nvx_mutex_handle; 0 or -1.
int nvx_create_mutex(const wchar_t* name);
extern HANDLE nvx_mutex_handle;
