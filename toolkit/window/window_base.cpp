/*
 * Ties a C++ object to a window. The object's address travels through CreateWindowExW as the
 * creation parameter, is stored in the window's user data on WM_NCCREATE, and is read back there
 * for later messages. Those go to the virtual WindowProc, which tries the message map before
 * DefaultProc. The link is cut by WM_NCDESTROY or by the destructor, whichever comes first.
 */
#include "toolkit/window/window_base.h"

#include "toolkit/window/app_module.h"

namespace kvw {

WindowBase::~WindowBase() {
  if (hwnd_ != nullptr && ::IsWindow(hwnd_)) {
    // The link is cut before DestroyWindow, so messages sent during destruction go to
    // DefWindowProcW instead of a half-destroyed object, and OnFinalMessage is not called on this
    // path.
    HWND window = hwnd_;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    hwnd_ = nullptr;
    ::DestroyWindow(window);
  }
}

HWND WindowBase::CreateBoundWindow(const wchar_t* class_name, HWND parent, const RECT* rect,
                                   const wchar_t* title, DWORD style, DWORD ex_style,
                                   UINT_PTR id_or_menu) {
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT, cx = CW_USEDEFAULT, cy = CW_USEDEFAULT;
  if (rect != nullptr) {
    x = rect->left;
    y = rect->top;
    cx = rect->right - rect->left;
    cy = rect->bottom - rect->top;
  } else if (style & WS_CHILD) {
    // CW_USEDEFAULT has meaning only for overlapped windows, so a child without a rectangle starts
    // empty at its parent's origin.
    x = y = cx = cy = 0;
  }
  return ::CreateWindowExW(ex_style, class_name, title, style, x, y, cx, cy, parent,
                           reinterpret_cast<HMENU>(id_or_menu), Module().instance(), this);
}

LRESULT CALLBACK WindowBase::Procedure(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<WindowBase*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr && msg == WM_NCCREATE) {
    self = static_cast<WindowBase*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    if (self != nullptr) {
      // Set before CreateWindowExW returns, so handlers that run during creation can already use
      // hwnd().
      self->hwnd_ = hwnd;
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
  }
  if (self == nullptr) return ::DefWindowProcW(hwnd, msg, wparam, lparam);

  LRESULT result = 0;
  // Exceptions cannot cross the system's callback frames (not at all on i686), so a failure in a
  // handler ends at this boundary and the message gets the default treatment.
  try {
    result = self->WindowProc(msg, wparam, lparam);
  } catch (...) {
    result = ::DefWindowProcW(hwnd, msg, wparam, lparam);
  }
  if (msg == WM_NCDESTROY) {
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
    // The object is not touched after this call, so an override may delete it; hwnd_ is already
    // null, hence the handle as argument.
    self->OnFinalMessage(hwnd);
  }
  return result;
}

LRESULT WindowBase::WindowProc(UINT msg, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  if (ProcessWindowMessage(hwnd_, msg, wparam, lparam, result, 0)) return result;
  return DefaultProc(msg, wparam, lparam);
}

LRESULT WindowBase::DefaultProc(UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCPAINT && (::GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_CHILD)) {
    RECT window, client;
    // A client rectangle starts at 0,0, so its right and bottom are its size: a 200x100 window
    // with a 198x98 client area has a frame and takes the default path.
    if (::GetWindowRect(hwnd_, &window) && ::GetClientRect(hwnd_, &client) &&
        window.right - window.left == client.right && window.bottom - window.top == client.bottom) {
      return 0;
    }
  }
  return ::DefWindowProcW(hwnd_, msg, wparam, lparam);
}

ATOM RegisterClassOnce(const wchar_t* class_name, UINT class_style, HCURSOR cursor,
                       HBRUSH background) {
  WNDCLASSEXW existing = {};
  existing.cbSize = sizeof(existing);
  const ATOM known = static_cast<ATOM>(
      ::GetClassInfoExW(Module().instance(), class_name, &existing));
  // A class already registered under this name is returned as it is; the style, cursor and brush
  // passed in are then ignored.
  if (known != 0) return known;
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.style = class_style;
  wc.lpfnWndProc = &WindowBase::Procedure;
  wc.hInstance = Module().instance();
  wc.hCursor = cursor;
  wc.hbrBackground = background;
  wc.lpszClassName = class_name;
  const ATOM atom = ::RegisterClassExW(&wc);
  if (atom != 0) Module().RememberClass(class_name);
  return atom;
}

}  // namespace kvw
