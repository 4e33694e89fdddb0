/*
 * A message sent from another thread reaches the window procedure only while this window's thread
 * retrieves messages, so a test waits in pump_until, which alternates between checking the
 * predicate and dispatching.
 */
#include "testing/support/message_window.h"

namespace kvtest {

namespace {
constexpr const char* kClassName = "KorvalenTestMessageWindow";
}

MessageWindow::MessageWindow() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = &MessageWindow::procedure;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = kClassName;
  RegisterClassA(&wc);  // fails harmlessly when already registered
  hwnd_ = CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
  // Messages sent during creation find a null pointer and get default handling; recording starts
  // here.
  SetWindowLongPtrA(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

MessageWindow::~MessageWindow() {
  if (hwnd_) DestroyWindow(hwnd_);
}

LRESULT CALLBACK MessageWindow::procedure(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<MessageWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (self && msg >= WM_USER) {
    ReceivedMessage m{msg, wparam, lparam};
    // Recorded before the handler runs, so a handler that throws still leaves its message in the
    // list.
    self->received_.push_back(m);
    // Exceptions must not cross the window procedure (DWARF unwinding on i686).
    try {
      if (self->handler_) self->handler_(m);
    } catch (...) {
    }
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

bool MessageWindow::pump(const std::function<bool()>& done, DWORD limit_ms) {
  return pump_until(done, limit_ms);
}

bool pump_until(const std::function<bool()>& done, DWORD limit_ms) {
  DWORD start = GetTickCount();
  while (!done()) {
    // Unsigned subtraction survives a tick wrap: start 0xFFFFFFF0 and now 0x10 give 32 ms.
    if (GetTickCount() - start > limit_ms) return false;
    // The 50 ms timeout lets done() notice a change that came without a message.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  return true;
}

}  // namespace kvtest
