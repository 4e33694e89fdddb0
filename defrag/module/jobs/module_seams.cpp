/*
 * Supplies the real engine entry points and Windows calls behind the two replaceable tables. Both
 * tables are built on first use and handed out by reference, so an entry replaced by a test
 * affects every later call made through them. Thin wrappers fix the arguments that callers do not
 * choose.
 */
#include "defrag/module/jobs/module_seams.h"

#include "defrag/engine/defrag_engine.h"
#include "defrag/module/jobs/app.h"
#include "defrag/module/jobs/taskbar.h"

namespace {

// Manual reset and initially unset: once set, it stays set for every waiter until reset.
HANDLE CreateStopEvent() { return ::CreateEventW(nullptr, TRUE, FALSE, nullptr); }

void SystemDebugText(const wchar_t* text) { ::OutputDebugStringW(text); }

int SystemMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags) {
  return ::MessageBoxW(owner, text, caption, flags);
}

// The command line is taken by value because CreateProcessW may write into that buffer. On success
// the caller owns both handles in `started`.
bool StartProcess(const std::wstring& application, std::wstring command_line, PROCESS_INFORMATION& started) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOW;
  return ::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                          CREATE_DEFAULT_ERROR_MODE | NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup,
                          &started) != FALSE;
}

// Asynchronous and good for one change, so it must be called again after each signal.
LONG WatchKey(HKEY key, HANDLE changed) {
  return ::RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, changed, TRUE);
}

HANDLE WatchFolder(const wchar_t* folder) {
  return ::FindFirstChangeNotificationW(folder, FALSE, FILE_NOTIFY_CHANGE_LAST_WRITE);
}

bool WatchFolderAgain(HANDLE change) { return ::FindNextChangeNotification(change) != FALSE; }

}  // namespace

DefragEngineCalls& defrag_engine_calls() {
  static DefragEngineCalls calls = {defrag_initialize, defrag_list_volumes, defrag_validate_volume,
                                    defrag_run_job, set_job_callbacks};
  return calls;
}

DefragModuleHooks SystemModuleHooks() {
  return {IsAdministratorsMember, CreateStopEvent, SystemMessageBox, StartProcess,
          UpdateTaskbar, SystemDebugText, WatchKey, WatchFolder, WatchFolderAgain};
}

DefragModuleHooks& defrag_module_hooks() {
  static DefragModuleHooks hooks = SystemModuleHooks();
  return hooks;
}

void DebugText(const wchar_t* text) { defrag_module_hooks().debug_text(text); }
