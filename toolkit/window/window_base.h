#pragma once
// A window object bound to one real window: the window's procedure finds the object through the
// window's user data and hands every message to the object's own WindowProc.
#include <windows.h>

#include "toolkit/window/message_map.h"

namespace kvw {

class WindowBase : public MessageMap {
 public:
  WindowBase() = default;
  // A window still open when its object goes is detached from the object and destroyed.
  ~WindowBase() override;
  WindowBase(const WindowBase&) = delete;
  WindowBase& operator=(const WindowBase&) = delete;

  HWND hwnd() const { return hwnd_; }

  // Creates a window of a class whose procedure is WindowBase::Procedure (see RegisterClassOnce).
  HWND CreateBoundWindow(const wchar_t* class_name, HWND parent, const RECT* rect,
                         const wchar_t* title, DWORD style, DWORD ex_style, UINT_PTR id_or_menu);

  // The procedure of every window class whose windows are WindowBase objects.
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

 protected:
  // Default: the message map, else the system's default procedure.
  virtual LRESULT WindowProc(UINT msg, WPARAM wparam, LPARAM lparam);
  // Called after the window's last message (WM_NCDESTROY); the object is detached by then.
  virtual void OnFinalMessage(HWND) {}
  // The system's default procedure, but a child window without a non-client area answers
  // WM_NCPAINT at once: it has no frame to draw, and every repaint of it would pay for one.
  LRESULT DefaultProc(UINT msg, WPARAM wparam, LPARAM lparam);

 private:
  HWND hwnd_ = nullptr;
};

// Registers a window class of this module once, with WindowBase::Procedure; answers the class
// atom (0 on failure). AppModule::Term unregisters it.
ATOM RegisterClassOnce(const wchar_t* class_name, UINT class_style, HCURSOR cursor,
                       HBRUSH background);

}  // namespace kvw
