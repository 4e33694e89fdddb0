// A stand-in task module for the shell's tests: a window of one flat colour, and a log line per
// call of the module interface (and per library detach) in modules.log beside the program, each
// line starting with the library's file name; at CreatePanel also the splash window's status.
// The factory's behaviour is chosen at build time (STANDIN_FACTORY): 0 answers an object,
// 1 refuses, 2 answers S_OK with no object, 3 answers an object whose CreatePanel gives no
// window; STANDIN_NO_FACTORY leaves the factory out.
#include <windows.h>

#include <string>

#include "module_contract/module_interface.h"
#include "testing/modules/standin_log.h"
#include "testing/modules/standin_protocol.h"

namespace {

using standin::Log;
using standin::LogNumber;

HMODULE self = nullptr;

HWND shell_window = nullptr;

[[maybe_unused]] LRESULT CALLBACK PanelProc(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(window, &paint);
    HBRUSH brush = ::CreateSolidBrush(kStandinColour);
    ::FillRect(dc, &paint.rcPaint, brush);
    ::DeleteObject(brush);
    ::EndPaint(window, &paint);
    return 0;
  }
  if (msg == WM_STANDIN_REQUEST) {
    ::SendMessageW(shell_window, WM_SHELL_REQUEST, wparam, lparam);
    return 0;
  }
  return ::DefWindowProcW(window, msg, wparam, lparam);
}

class StandinModule : public IDataRecovery {
 public:
  void Destroy() override {
    Log("Destroy");
    if (window_ != nullptr) ::DestroyWindow(window_);
    delete this;
  }
  void HidePanel() override {
    Log("HidePanel");
    ::ShowWindow(window_, SW_HIDE);
  }
  void ShowPanel() override {
    Log("ShowPanel");
    ::ShowWindow(window_, SW_SHOW);
  }
  HWND CreatePanel(HWND parent) override {
    Log("CreatePanel");
    // What the splash says while this module loads (its status is also its window text).
    if (HWND splash = ::FindWindowW(L"SplashScreen", nullptr)) {
      char status[128] = "";
      ::GetWindowTextA(splash, status, sizeof(status));
      Log((std::string("splash ") + status).c_str());
    }
    shell_window = parent;
#if STANDIN_FACTORY == 3
    return nullptr;
#else
    const std::wstring name = standin::LibraryName();
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = PanelProc;
    wc.hInstance = self;
    wc.lpszClassName = L"KorvalenStandinPanel";
    ::RegisterClassExW(&wc);
    window_ = ::CreateWindowExW(0, wc.lpszClassName, name.c_str(), WS_POPUP, 0, 0,
                                kStandinSize.cx, kStandinSize.cy, parent, nullptr, self, nullptr);
    return window_;
#endif
  }
  void ApplyLanguage(LanguageId language) override { LogNumber("ApplyLanguage", language); }
  void RunCommand(int command) override { LogNumber("RunCommand", command); }
  void SetDiskLists(disk_list*, disk_list*) override { Log("SetDiskLists"); }

 private:
  HWND window_ = nullptr;
};

}  // namespace

#ifndef STANDIN_NO_FACTORY
extern "C" HRESULT __cdecl CreateModuleObject(const GUID* interface_id, IDataRecovery** object) {
  if (object == nullptr) return E_INVALIDARG;
  if (interface_id == nullptr || !IsEqualGUID(*interface_id, kModuleInterfaceId)) return E_NOINTERFACE;
#if STANDIN_FACTORY == 1
  return E_FAIL;
#elif STANDIN_FACTORY == 2
  *object = nullptr;
  return S_OK;
#else
  *object = new StandinModule;
  return S_OK;
#endif
}
#endif

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    self = instance;
    standin::SetLibrary(instance);
  }
  if (reason == DLL_PROCESS_DETACH) {
    Log("detach");
    ::UnregisterClassW(L"KorvalenStandinPanel", self);
  }
  return TRUE;
}
