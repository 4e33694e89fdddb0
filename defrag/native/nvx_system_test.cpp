/*
 * Checks threads, delays, the named mutex, environment values and process queries on the running
 * system, with Win32 calls as the reference. Failure cases look for the expected trace line in a
 * TraceCapture made before the call.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "defrag/native/nvx_memory.h"
#include "defrag/native/nvx_process.h"
#include "defrag/native/nvx_startup.h"
#include "defrag/native/nvx_thread.h"
#include "defrag/native/nvx_time.h"
#include "defrag/native/trace_capture_test_support.h"

namespace {

// Written by the new thread and polled by the test, hence atomic. 0 means that the thread has not
// run yet, so the parameter must be another value.
std::atomic<int> thread_ran{0};

NTSTATUS NTAPI thread_routine(void* parameter) {
  thread_ran = *static_cast<int*>(parameter);
  nvx_exit_thread(0);
  return 0;
}

TEST(NvxThreads, ThreadRunsWithItsParameterAndEndsItself) {
  ASSERT_EQ(nvx_init(), 0);
  // Static, so that the value is still there if the thread starts after the test has given up.
  static int parameter = 42;
  ASSERT_EQ(nvx_create_thread(thread_routine, &parameter), 0);
  // Polls up to 500 times with 10 ms between, about 5 s, because nvx_create_thread hands out no
  // handle to wait on.
  for (int i = 0; i < 500 && !thread_ran; i++) nvx_delay(10);
  EXPECT_EQ(thread_ran, 42);
}

TEST(NvxThreads, MissingRoutineIsRefused) {
  TraceCapture trace;
  EXPECT_EQ(nvx_create_thread(nullptr, nullptr), -1);
  EXPECT_TRUE(trace.contains("ERROR: nvx_create_thread: the first parameter is incorrect"));
}

TEST(NvxThreads, DelayWaitsAtLeastItsTime) {
  ASSERT_EQ(nvx_init(), 0);
  uint64_t before = nvx_xtime();
  nvx_delay(50);
  // The 5 ms margin lets the wait and the performance counter disagree slightly.
  EXPECT_GE(nvx_xtime() - before, 45u);
}

TEST(NvxMutex, SecondCreationOpensTheExistingMutex) {
  TraceCapture trace;
  // The process id keeps test runs at the same time from meeting in one mutex.
  std::wstring name = L"\\BaseNamedObjects\\korvalen_test_mutex_" + std::to_wstring(GetCurrentProcessId());
  ASSERT_EQ(nvx_create_mutex(name.c_str()), 0);
  // This handle is still open at the second call, which keeps the mutex alive and forces the path
  // that opens it.
  HANDLE first = nvx_mutex_handle;
  EXPECT_NE(first, nullptr);
  ASSERT_EQ(nvx_create_mutex(name.c_str()), 0);
  EXPECT_NE(nvx_mutex_handle, nullptr);
  std::string narrow(name.begin(), name.end());
  EXPECT_TRUE(trace.contains("INFO:  nvx_create_mutex: " + narrow + " already exists"));
  EXPECT_EQ(nvx_create_mutex(nullptr), -1);
  // The refused call has also cleared the handle of the earlier success.
  EXPECT_EQ(nvx_mutex_handle, nullptr);
}

TEST(NvxEnvironment, ValuesComeBackWholeAndEmptyOnesAsNothing) {
  TraceCapture trace;
  // With its terminator the value fills 32767 characters, the Windows limit for one variable.
  std::wstring long_value(32766, L'x');
  long_value[0] = L'A';
  long_value.back() = L'Z';
  SetEnvironmentVariableW(L"KV_LONG", long_value.c_str());
  SetEnvironmentVariableW(L"KV_EMPTY", L"");
  SetEnvironmentVariableW(L"KV_GONE", nullptr);
  wchar_t* value = nvx_getenv(L"KV_LONG");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::wstring(value), long_value);
  nvx_free(value);
  EXPECT_EQ(nvx_getenv(L"KV_EMPTY"), nullptr);
  EXPECT_FALSE(trace.contains("KV_EMPTY"));
  EXPECT_EQ(nvx_getenv(L"KV_GONE"), nullptr);
  // The check stops after "status: " because the text that follows may be the system's own.
  EXPECT_TRUE(trace.contains("ERROR: nvx_getenv: cannot query KV_GONE: 0xc0000100 status: "));
  EXPECT_EQ(nvx_getenv(nullptr), nullptr);
  EXPECT_TRUE(trace.contains("ERROR: nvx_getenv: the first parameter is incorrect"));
}

TEST(NvxProcess, ImagePathNamesThisProgram) {
  ASSERT_EQ(nvx_init(), 0);
  wchar_t* path = nvx_get_module_filename();
  ASSERT_NE(path, nullptr);
  wchar_t expected[MAX_PATH];
  GetModuleFileNameW(nullptr, expected, MAX_PATH);
  EXPECT_EQ(_wcsicmp(path, expected), 0);
  nvx_free(path);
}

TEST(NvxProcess, VersionIsMajorTimesTenPlusMinor) {
  // GetVersionExW needs the size field set before the call; the remaining fields start at zero.
  OSVERSIONINFOW info = {sizeof info};
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  GetVersionExW(&info);
  // Version 6.1 gives 61 and version 10.0 gives 100.
  EXPECT_EQ(nvx_os_version(), static_cast<int>(info.dwMajorVersion * 10 + info.dwMinorVersion));
}

TEST(NvxProcess, HardErrorModeAndPrivilegesReportFailuresWithTheirStatus) {
  TraceCapture trace;
  // Whether the system accepts the mode is left open; only a failure must leave its trace line.
  for (uint32_t mode : {0u, 1u}) {
    if (nvx_set_system_error_mode(mode) < 0) {
      EXPECT_TRUE(trace.contains("ERROR: nvx_set_system_error_mode: cannot set system error mode " +
                                 std::to_string(mode) + ": 0x"));
    }
  }
  if (nvx_enable_privilege(17) < 0) {
    // The privilege number is traced in hexadecimal, so 17 appears as 11.
    EXPECT_TRUE(trace.contains("ERROR: nvx_enable_privilege: cannot enable privilege 11: 0x"));
  }
  EXPECT_EQ(nvx_enable_privilege(0xFFFF), -1);
  EXPECT_TRUE(trace.contains("ERROR: nvx_enable_privilege: cannot enable privilege ffff: 0x"));
}

}  // namespace
