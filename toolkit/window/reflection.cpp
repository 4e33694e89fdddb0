/*
 * Finds the control a parent's message is about, which each message stores differently, and sends
 * the message on to it with wparam and lparam unchanged. The control's answer becomes the
 * parent's.
 */
#include "toolkit/window/message_map.h"

namespace kvw {

LRESULT ReflectNotifications(HWND parent, UINT msg, WPARAM wparam, LPARAM lparam,
                             BOOL& handled) {
  HWND child = nullptr;
  switch (msg) {
    case WM_COMMAND:
      child = reinterpret_cast<HWND>(lparam);
      break;
    case WM_NOTIFY:
      child = reinterpret_cast<NMHDR*>(lparam)->hwndFrom;
      break;
    case WM_PARENTNOTIFY:
      // Creation and destruction carry the child's handle; for other events the high word is
      // looked up as a control id.
      switch (LOWORD(wparam)) {
        case WM_CREATE:
        case WM_DESTROY:
          child = reinterpret_cast<HWND>(lparam);
          break;
        default:
          child = GetDlgItem(parent, HIWORD(wparam));
          break;
      }
      break;
    case WM_DRAWITEM:
      // A zero wparam means a menu sent this, so there is no control.
      if (wparam != 0) child = reinterpret_cast<DRAWITEMSTRUCT*>(lparam)->hwndItem;
      break;
    case WM_MEASUREITEM:
      // This structure has no window handle, only the control's id.
      if (wparam != 0) child = GetDlgItem(parent, reinterpret_cast<MEASUREITEMSTRUCT*>(lparam)->CtlID);
      break;
    case WM_COMPAREITEM:
      if (wparam != 0) child = reinterpret_cast<COMPAREITEMSTRUCT*>(lparam)->hwndItem;
      break;
    case WM_DELETEITEM:
      if (wparam != 0) child = reinterpret_cast<DELETEITEMSTRUCT*>(lparam)->hwndItem;
      break;
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      child = reinterpret_cast<HWND>(lparam);
      break;
    default:
      break;
  }
  // Also reached by a window's own scroll bars, whose lparam is null.
  if (child == nullptr || !IsWindow(child)) {
    handled = FALSE;
    return 1;
  }
  return SendMessageW(child, kReflectedBase + msg, wparam, lparam);
}

}  // namespace kvw
