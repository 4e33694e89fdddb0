/*
 * Creates a dialog window from a layout and can run it modally. CreateToolkitDialog makes the
 * frame window, then the view inside it, and only then sends WM_INITDIALOG, so handlers can
 * already look up items. RunModal adds the disabled owner, the message loop and the destruction of
 * the window. Enter, Escape and closing are sent as WM_COMMAND, and OnOkOrCancel turns such a
 * command into a click notification for item 1 or 2.
 */
#include "toolkit/dialog/bk_dialog.h"

#include <versionhelpers.h>

#include <cstdlib>

#include "toolkit/items/theme_functions.h"
#include "toolkit/resources/resource_reader.h"
#include "toolkit/window/window_geometry.h"

namespace {

constexpr wchar_t kDialogClass[] = L"Korvalen.BkDialog";

void RegisterDialogClass(const wchar_t* name, bool shadow) {
  UINT style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
  if (shadow && ::IsWindowsXPOrGreater()) style |= CS_DROPSHADOW;
  kvw::RegisterClassOnce(name, style, ::LoadCursorW(nullptr, kArrowCursor),
                         reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
}

}  // namespace

// The window reaches one pixel past the work area on each side. A 1920 x 1080 monitor with a
// 40-pixel taskbar at the bottom gives position -1, -1 and size 1922 x 1042. The position is
// relative to the monitor, so a second monitor starting at x = 1920 also gives -1.
void MaximisedPlacement(const RECT& monitor, const RECT& work_area, MINMAXINFO& info) {
  info.ptMaxPosition.x = std::abs(work_area.left - monitor.left) - 1;
  info.ptMaxPosition.y = std::abs(work_area.top - monitor.top) - 1;
  info.ptMaxSize.x = work_area.right - work_area.left + 2;
  info.ptMaxSize.y = work_area.bottom - work_area.top + 2;
  info.ptMaxTrackSize = info.ptMaxSize;
}

HRESULT BkDialogCore::DisableVisualTheme(HWND window) {
  return ThemeFunctions::Instance().SetWindowTheme(window, L"", L"");
}

bool BkDialogCore::LoadLayoutResource(int id) {
  std::string xml;
  return ReadXmlResource(id, xml, L"xml") && view_.LoadLayoutXml(xml);
}

HWND BkDialogCore::CreateToolkitDialog(HWND owner, const RECT* rect) {
  // A layout loaded beforehand is kept; the id matters only when there is none, and 0 means no
  // resource.
  if (!view_.IsLayoutLoaded()) {
    if (layout_id_ == 0 || !LoadLayoutResource(layout_id_)) return nullptr;
  }
  // A class name of the dialog's own brings style_ with it and gets no shadow; the default class
  // takes its style from the layout.
  const wchar_t* class_name = class_name_ != nullptr ? class_name_ : kDialogClass;
  RegisterDialogClass(class_name, class_name_ == nullptr);
  const std::wstring& title = view_.LayoutTitle();
  const RECT placed = rect != nullptr ? *rect : RECT{0, 0, 0, 0};
  HWND window = CreateBoundWindow(class_name, owner, &placed,
                                  title.empty() ? nullptr : title.c_str(),
                                  class_name_ != nullptr ? style_ : view_.LayoutStyle(),
                                  view_.LayoutExStyle(), 0);
  if (window == nullptr) return nullptr;
  DisableVisualTheme(window);
  // The view is a child, so its rectangle starts at the origin: 100, 50, 500, 350 becomes 0, 0,
  // 400, 300.
  RECT view_rect = placed;
  ::OffsetRect(&view_rect, -view_rect.left, -view_rect.top);
  view_.CreateView(window, rect != nullptr ? &view_rect : nullptr);
  // Set before WM_INITDIALOG, so a change made while initialising still holds when RunModal reads
  // it.
  show_when_run_ = true;
  ::SendMessageW(window, WM_INITDIALOG, reinterpret_cast<WPARAM>(window), 0);
  // Comes after WM_INITDIALOG, where a dialog can create the child windows that its items place.
  view_.ShowRealWindows(true);
  // The dialog may have destroyed or replaced its window while initialising.
  if (hwnd() != window) return hwnd();
  // A layout with both a width and a height overrides the size given in rect; a zero in either
  // leaves the window as it is.
  const SIZE size = view_.LayoutSize();
  if (size.cx != 0 && size.cy != 0) ResizeClient(size.cx, size.cy, false);
  return window;
}

void BkDialogCore::ResizeClient(int width, int height, bool repaint) {
  kvw::ResizeClient(hwnd(), width, height, repaint);
}

INT_PTR BkDialogCore::RunModal(HWND owner, const RECT* rect) {
  if (owner == nullptr) owner = ::GetActiveWindow();
  bool disabled_owner = false;
  // An owner that is already disabled stays so afterwards, which keeps a nested dialog from
  // enabling a window that an outer one disabled.
  if (owner != nullptr && owner != ::GetDesktopWindow() && ::IsWindowEnabled(owner)) {
    ::EnableWindow(owner, FALSE);
    disabled_owner = true;
  }
  // Cleared before creation, so an EndModal during WM_INITDIALOG counts and the loop ends before
  // its first message.
  end_modal_ = false;
  if (CreateToolkitDialog(owner, rect) == nullptr) {
    if (disabled_owner) ::EnableWindow(owner, TRUE);
    return 0;
  }
  if (rect == nullptr) kvw::CenterWindow(hwnd(), owner);
  if (show_when_run_) {
    ::SetWindowPos(hwnd(), nullptr, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE);
  }
  PumpModal();
  end_modal_ = false;
  HWND window = hwnd();
  if (window != nullptr) {
    ::SetWindowPos(window, nullptr, 0, 0, 0, 0,
                   SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
  }
  // The owner is enabled before the dialog is destroyed; Windows would otherwise pass over it and
  // activate another window.
  if (disabled_owner) ::EnableWindow(owner, TRUE);
  if (owner != nullptr && window != nullptr && ::GetActiveWindow() == window) {
    ::SetActiveWindow(owner);
  }
  // Asked afresh, since the calls above send messages whose handlers may have destroyed the
  // window.
  if (hwnd() != nullptr) ::DestroyWindow(hwnd());
  return result_code_;
}

void BkDialogCore::PumpModal() {
  MSG message;
  // A waiting WM_QUIT is only looked at, so the outer loop still gets it. The window is checked
  // each round because a handler may destroy it without calling EndModal.
  while (!::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) && !end_modal_ &&
         hwnd() != nullptr && ::IsWindow(hwnd())) {
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    if (got == -1) continue;
    if (got == 0) {
      // The quit message is for the loop outside as well: put it back.
      ::PostQuitMessage(int(message.wParam));
      return;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

// Only marks the end: the window lives on until RunModal destroys it, so the calling handler can
// finish. Call it on the dialog's thread, because the empty message that wakes GetMessageW goes to
// the calling thread.
void BkDialogCore::EndModal(INT_PTR code) {
  result_code_ = code;
  end_modal_ = true;
  ::PostThreadMessageW(::GetCurrentThreadId(), WM_NULL, 0, 0);
}

LRESULT BkDialogCore::WindowProc(UINT msg, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  // Zero is a common answer, so the returned flag, not the result, tells whether the message was
  // handled.
  if (ProcessWindowMessage(hwnd(), msg, wparam, lparam, result, 0)) return result;
  BOOL reflected = TRUE;
  result = kvw::ReflectNotifications(hwnd(), msg, wparam, lparam, reflected);
  if (reflected) return result;
  return DefaultProc(msg, wparam, lparam);
}

LRESULT BkDialogCore::OnPaint(UINT, WPARAM, LPARAM, BOOL& handled) {
  // The view paints the whole client area whenever it covers it: the dialog's own paint would
  // only begin and end a paint of a surface no one sees.
  HWND view = view_.hwnd();
  RECT client, area, rest;
  if (view != nullptr && ::IsWindowVisible(view) && ::GetClientRect(hwnd(), &client) &&
      ::GetWindowRect(view, &area)) {
    ::MapWindowPoints(nullptr, hwnd(), reinterpret_cast<POINT*>(&area), 2);
    // SubtractRect returns zero when the view leaves nothing of the client area uncovered.
    if (!::SubtractRect(&rest, &client, &area)) {
      // Not ValidateRect: without clip children it would validate the view as well.
      ::RedrawWindow(hwnd(), nullptr, nullptr, RDW_VALIDATE | RDW_NOCHILDREN);
      // The view and its children waiting for a paint are painted now, within this message: a
      // repaint forced from another thread would otherwise send each of them a paint message
      // of its own, and the screen would be updated after each.
      ::RedrawWindow(view, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
      return 0;
    }
  }
  handled = FALSE;
  return 0;
}

LRESULT BkDialogCore::OnNcCalcSize(UINT, WPARAM wparam, LPARAM lparam, BOOL&) {
  if (wparam == FALSE) return 0;
  auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
  const WINDOWPOS* position = params->lppos;
  if (position->flags & SWP_NOSIZE) return 0;
  RECT current;
  ::GetWindowRect(hwnd(), &current);
  // With SWP_NOMOVE the x and y given are not to be used, so the current corner is. Position 50,
  // 60 and size 400 x 300 give 50, 60, 450, 360.
  const POINT origin = (position->flags & SWP_NOMOVE) ? POINT{current.left, current.top}
                                                      : POINT{position->x, position->y};
  // The client area is the whole window.
  params->rgrc[0] = RECT{origin.x, origin.y, origin.x + position->cx, origin.y + position->cy};
  params->rgrc[1] = params->rgrc[0];
  return 0;
}

LRESULT BkDialogCore::OnGetMinMaxInfo(UINT, WPARAM, LPARAM lparam, BOOL&) {
  const HMONITOR monitor = ::MonitorFromWindow(hwnd(), MONITOR_DEFAULTTONULL);
  MONITORINFO info = {};
  info.cbSize = sizeof(info);
  // A window on no monitor gets null here and keeps the system's own limits.
  if (monitor == nullptr || !::GetMonitorInfoW(monitor, &info)) return 0;
  MaximisedPlacement(info.rcMonitor, info.rcWork, *reinterpret_cast<MINMAXINFO*>(lparam));
  return 0;
}

LRESULT BkDialogCore::OnSize(UINT, WPARAM wparam, LPARAM, BOOL& handled) {
  // A minimised window has no useful client size, so the view keeps its last one. Sizes can also
  // arrive during creation, before there is a view.
  if (wparam != SIZE_MINIMIZED && view_.hwnd() != nullptr) {
    RECT client;
    ::GetClientRect(hwnd(), &client);
    ::MoveWindow(view_.hwnd(), 0, 0, client.right, client.bottom, TRUE);
  }
  handled = FALSE;  // the frame helper sees the size too
  return 0;
}

LRESULT BkDialogCore::OnKeyDown(UINT, WPARAM wparam, LPARAM, BOOL& handled) {
  if (::IsWindowEnabled(hwnd()) && !(::GetKeyState(VK_CONTROL) & 0x8000)) {
    if (wparam == VK_ESCAPE) ::SendMessageW(hwnd(), WM_COMMAND, IDCANCEL, 0);
    else if (wparam == VK_RETURN) ::SendMessageW(hwnd(), WM_COMMAND, IDOK, 0);
  }
  handled = FALSE;
  return 0;
}

// The default procedure would destroy the window; sending IDCANCEL lets the dialog decide.
LRESULT BkDialogCore::OnClose(UINT, WPARAM, LPARAM, BOOL&) {
  ::SendMessageW(hwnd(), WM_COMMAND, IDCANCEL, 0);
  return 0;
}

LRESULT BkDialogCore::OnOkOrCancel(WORD, WORD id, HWND, BOOL&) {
  BkNotifyItemClick record = {};
  record.hdr = NMHDR{hwnd(), TOOLKIT_NOTIFY_ID, TKN_ITEMCLICK};
  // Any id other than IDOK counts as cancel. The record can live on the stack because SendMessageW
  // returns after the handler has run.
  record.item_id = id == IDOK ? 1 : 2;
  record.tag_name = "";
  ::SendMessageW(hwnd(), WM_NOTIFY, TOOLKIT_NOTIFY_ID, reinterpret_cast<LPARAM>(&record));
  return 0;
}
