/*
 * Thin wrappers ask the system about the current process or change its settings. A failed request
 * is usually stored as the thread's last status before it is traced, because the trace reports
 * that stored value. The two functions that return text allocate it from the engine's heap, and
 * the caller releases it with nvx_free.
 */
#include "defrag/native/nvx_process.h"

#include <cstring>

#include "defrag/native/nt_api.h"
#include "defrag/native/nvx_io.h"
#include "defrag/native/nvx_memory.h"
#include "defrag/native/nvx_trace.h"

namespace {

// In bytes: the largest even number that fits the 16-bit MaximumLength, room for 32767 characters.
constexpr ULONG kEnvironmentBufferSize = 65534;

}  // namespace

// An unset variable and an empty one both give null, but only the failed query leaves a trace.
wchar_t* nvx_getenv(const wchar_t* name) {
  if (!name) {
    nvx_trace(0, "ERROR: %s: the first parameter is incorrect", "nvx_getenv");
    return nullptr;
  }
  wchar_t* value = static_cast<wchar_t*>(nvx_malloc(kEnvironmentBufferSize, NVX_ALLOC_RETRY));
  if (!value) return nullptr;
  UNICODE_STRING us_name;
  RtlInitUnicodeString(&us_name, name);
  UNICODE_STRING us_value;
  us_value.Buffer = value;
  us_value.Length = 0;
  us_value.MaximumLength = static_cast<USHORT>(kEnvironmentBufferSize);
  // A null environment means that of the current process.
  NTSTATUS status = RtlQueryEnvironmentVariable_U(nullptr, &us_name, &us_value);
  if (!NT_SUCCESS(status)) {
    nvx_set_last_status(status);
    nvx_trace(TRACE_NT_STATUS, "ERROR: %s: cannot query %ls", "nvx_getenv", name);
    nvx_free(value);
    return nullptr;
  }
  size_t chars = us_value.Length / sizeof(wchar_t);
  if (chars == 0) {
    nvx_free(value);
    return nullptr;
  }
  // Length is in bytes and counts no terminator. A value that fills all 32767 characters leaves no
  // room for one, so its last character gives way.
  value[chars < kEnvironmentBufferSize / sizeof(wchar_t) ? chars : chars - 1] = 0;
  return value;
}

wchar_t* nvx_get_module_filename() {
  PROCESS_BASIC_INFORMATION info = {};
  NTSTATUS status =
      NtQueryInformationProcess(nt_current_process(), ProcessBasicInformation, &info, sizeof info, nullptr);
  if (!NT_SUCCESS(status) || !info.PebBaseAddress || !info.PebBaseAddress->ProcessParameters) {
    // The query can succeed and still give no usable pointers; STATUS_UNSUCCESSFUL then stands in,
    // so that the trace does not report a success.
    nvx_set_last_status(NT_SUCCESS(status) ? STATUS_UNSUCCESSFUL : status);
    nvx_trace(TRACE_NT_STATUS, "ERROR: %s: cannot query basic process information", "nvx_get_module_filename");
    return nullptr;
  }
  const UNICODE_STRING& image = info.PebBaseAddress->ProcessParameters->ImagePathName;
  // Two bytes more than the path can occupy, which the zero fill turns into its terminator.
  size_t size = static_cast<size_t>(image.MaximumLength) + 2;
  wchar_t* path = static_cast<wchar_t*>(nvx_malloc(size, 0));
  if (!path) {
    nvx_trace(0, "ERROR: %s: not enough memory", "nvx_get_module_filename");
    return nullptr;
  }
  std::memset(path, 0, size);
  // Never copies more than the size the allocation was based on.
  size_t bytes = image.Length <= image.MaximumLength ? image.Length : image.MaximumLength;
  std::memcpy(path, image.Buffer, bytes);
  return path;
}

int nvx_os_version() {
  RTL_OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof info;
  if (!NT_SUCCESS(RtlGetVersion(&info))) return 0;
  // Version 10.0 gives 100; a failed query gives 0.
  return static_cast<int>(info.dwMajorVersion * 10 + info.dwMinorVersion);
}

int nvx_enable_privilege(uint32_t privilege) {
  BOOLEAN was_enabled = FALSE;
  // The third argument, FALSE, picks the token of the process rather than that of the thread.
  NTSTATUS status = RtlAdjustPrivilege(privilege, TRUE, FALSE, &was_enabled);
  if (!NT_SUCCESS(status)) {
    nvx_set_last_status(status);
    nvx_trace(TRACE_NT_STATUS, "ERROR: %s: cannot enable privilege %x", "nvx_enable_privilege", privilege);
    return -1;
  }
  return 0;
}

int nvx_set_system_error_mode(uint32_t mode) {
  ULONG value = mode;
  NTSTATUS status = NtSetInformationProcess(nt_current_process(), kProcessDefaultHardErrorMode, &value, sizeof value);
  if (!NT_SUCCESS(status)) {
    nvx_set_last_status(status);
    nvx_trace(TRACE_NT_STATUS, "ERROR: %s: cannot set system error mode %u", "nvx_set_system_error_mode", mode);
    return -1;
  }
  return 0;
}

uint32_t nvx_process_id() {
  static uint32_t pid = 0;
  // Zero means not known yet, so a failed query is tried again on the next call.
  if (!pid) {
    PROCESS_BASIC_INFORMATION info = {};
    if (NT_SUCCESS(
            NtQueryInformationProcess(nt_current_process(), ProcessBasicInformation, &info, sizeof info, nullptr)))
      pid = static_cast<uint32_t>(info.UniqueProcessId);
  }
  return pid;
}
