// Program entry of Korvalen.exe: starts COM, runs the main window as the program's message loop
// and ends when it closes. The common controls start where they are first used (the views'
// tooltips, the modules' lists): loading them takes longer than painting the first frame.
#include <windows.h>
#include <objbase.h>

#include "shell/main_dialog.h"
#include "toolkit/window/app_module.h"

namespace {

// Registered before the entry point runs and admitted through the message filter of elevated
// processes; no window of the program handles it.
const UINT taskbar_created = [] {
  const UINT message = ::RegisterWindowMessageW(L"TaskbarCreated");
  using Filter = BOOL(WINAPI*)(UINT, DWORD);
  if (HMODULE user32 = ::GetModuleHandleW(L"user32.dll")) {
    if (auto filter = reinterpret_cast<Filter>(
            reinterpret_cast<void*>(::GetProcAddress(user32, "ChangeWindowMessageFilter")))) {
      filter(message, MSGFLT_ADD);
    }
  }
  return message;
}();

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  (void)taskbar_created;
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ::DefWindowProcW(nullptr, 0, 0, 0);
  kvw::Module().Init(instance);
  RunMainWindow();
  kvw::Module().Term();
  ::CoUninitialize();
  return 0;
}
