/*
 * Shows a window's progress on its taskbar button through COM. An update passes one call to
 * WithTaskbar, which gets a fresh ITaskbarList3 from GetTaskbarInstance, makes the call, and sends
 * a failed result to the debug text. GetTaskbarInstance initialises COM on the calling thread and
 * WithTaskbar ends it after the release, so the two must keep testing the version in the same way.
 */
#include "defrag/module/jobs/taskbar.h"

#include <cstdio>
#include <cwchar>

#include "defrag/module/jobs/module_seams.h"
#include "defrag/native/nvx_trace.h"

namespace {

// Packs the version as major times ten plus minor: 6.1 gives 61, 10.0 gives 100. It gives 0 when
// the version cannot be read, which the callers' tests against 61 treat as too old.
int WindowsVersion() {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  static const auto get_version = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof info;
  if (get_version == nullptr || get_version(&info) != 0) return 0;
  return int(info.dwMajorVersion * 10 + info.dwMinorVersion);
}

void ReportFailure(HRESULT result) {
  wchar_t text[64];
  std::swprintf(text, 64, L"failed with code 0x%x", unsigned(result));
  DebugText(text);
}

template <class Call>
void WithTaskbar(Call call) {
  ITaskbarList3* taskbar = GetTaskbarInstance();
  if (taskbar != nullptr) {
    const HRESULT result = call(taskbar);
    if (FAILED(result)) ReportFailure(result);
  }
  // Tests the version, not the pointer: COM was also initialised when creating the object failed.
  // The object goes first, while COM is still up.
  if (WindowsVersion() >= 61) {
    if (taskbar != nullptr) taskbar->Release();
    ::CoUninitialize();
  }
}

}  // namespace

ITaskbarList3* GetTaskbarInstance() {
  if (WindowsVersion() < 61) return nullptr;
  ::CoInitialize(nullptr);
  ITaskbarList3* taskbar = nullptr;
  const HRESULT result = ::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_ITaskbarList3, reinterpret_cast<void**>(&taskbar));
  if (FAILED(result)) {
    nvx_trace(0, "ERROR: %s: failed with code 0x%x", "GetTaskbarInstance", unsigned(result));
    return nullptr;
  }
  return taskbar;
}

void UpdateTaskbarState(HWND window) {
  WithTaskbar([&](ITaskbarList3* taskbar) { return taskbar->SetProgressState(window, TBPF_NORMAL); });
}

void UpdateTaskbarValue(HWND window, uint64_t completed, uint64_t total) {
  WithTaskbar([&](ITaskbarList3* taskbar) { return taskbar->SetProgressValue(window, completed, total); });
}

void UpdateTaskbar(HWND window, uint64_t completed, uint64_t total) {
  UpdateTaskbarState(window);
  UpdateTaskbarValue(window, completed, total);
}
