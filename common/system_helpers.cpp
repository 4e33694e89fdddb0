// The 64-bit test and the restart.
#include "common/tessary.h"

// One shared table that callers can change: replacing an entry affects the ReStart calls that
// follow.
TessarySystemCalls& tessary_system_calls() {
  static TessarySystemCalls calls = {::OpenProcessToken, ::LookupPrivilegeValueW, ::AdjustTokenPrivileges,
                                     ::ExitWindowsEx, ::MessageBoxA};
  return calls;
}

// Answers 1 only for a process running under WOW64; a native 64-bit process gets 0. The function
// is looked up at run time, so a kernel32 without it also gives 0.
extern "C" int __cdecl qmx_IsX64System() {
  using IsWow64 = BOOL(WINAPI*)(HANDLE, BOOL*);
  HMODULE kernel = ::GetModuleHandleW(L"kernel32");
  auto is_wow64 = kernel != nullptr
                      ? reinterpret_cast<IsWow64>(reinterpret_cast<void*>(::GetProcAddress(kernel, "IsWow64Process")))
                      : nullptr;
  BOOL wow64 = FALSE;
  if (is_wow64 == nullptr || !is_wow64(::GetCurrentProcess(), &wow64)) return 0;
  return wow64 ? 1 : 0;
}

extern "C" void __cdecl ReStart() {
  TessarySystemCalls& calls = tessary_system_calls();
  const auto refuse = [&] {
    calls.message_box(nullptr, "Current proccess can't apply for the reboot priviledge!", "Korvalen", MB_OK);
  };
  HANDLE token = nullptr;
  if (!calls.open_process_token(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
    refuse();
    return;
  }
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!calls.lookup_privilege_value(nullptr, L"SeShutdownPrivilege", &privileges.Privileges[0].Luid)) {
    refuse();
    ::CloseHandle(token);
    return;
  }
  ::SetLastError(0);
  // AdjustTokenPrivileges can return TRUE although the token lacks the privilege, with
  // ERROR_NOT_ALL_ASSIGNED as the last error. That is why the last error is cleared before the
  // call and decides afterwards.
  calls.adjust_token_privileges(token, FALSE, &privileges, 0, nullptr, nullptr);
  if (::GetLastError() != 0) refuse();
  else calls.exit_windows(EWX_REBOOT, 0);
  ::CloseHandle(token);
}
