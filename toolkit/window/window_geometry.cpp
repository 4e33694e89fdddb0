/*
 * Places and sizes windows from their current screen rectangles. Both functions return without
 * moving anything if the rectangles they start from cannot be read.
 */
#include "toolkit/window/window_geometry.h"

namespace kvw {

void CenterWindow(HWND window, HWND owner) {
  RECT rect;
  if (!::GetWindowRect(window, &rect)) return;
  const HMONITOR monitor =
      ::MonitorFromWindow(owner != nullptr ? owner : window, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info = {};
  info.cbSize = sizeof(info);
  if (!::GetMonitorInfoW(monitor, &info)) return;
  const RECT work = info.rcWork;

  RECT centre_on = work;
  // A hidden or minimised owner still decides the monitor, but the window is then centred on the
  // work area.
  if (owner != nullptr && ::IsWindowVisible(owner) && !::IsIconic(owner)) {
    ::GetWindowRect(owner, &centre_on);
  }
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  int x = (centre_on.left + centre_on.right) / 2 - width / 2;
  int y = (centre_on.top + centre_on.bottom) / 2 - height / 2;
  // With a work area ending at 1920, a 400-wide window centred on 1800 gets x = 1600, would end at
  // 2000, and is moved back to 1520. The left and top checks come last, so an oversized window
  // keeps its top-left corner in view.
  if (x + width > work.right) x = work.right - width;
  if (x < work.left) x = work.left;
  if (y + height > work.bottom) y = work.bottom - height;
  if (y < work.top) y = work.top;
  ::SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void ResizeClient(HWND window, int width, int height, bool repaint) {
  RECT outer, client;
  if (!::GetWindowRect(window, &outer) || !::GetClientRect(window, &client)) return;
  POINT client_origin = {0, 0};
  ::ClientToScreen(window, &client_origin);
  // The frame's thickness on each side, from the window and client rectangles.
  const int left = client_origin.x - outer.left;
  const int top = client_origin.y - outer.top;
  // With outer edges 100 and 516, client origin 108 and client width 400, both sides are 8, so a
  // requested width of 600 gives a 616-wide window.
  const int right = outer.right - (client_origin.x + client.right);
  const int bottom = outer.bottom - (client_origin.y + client.bottom);
  ::MoveWindow(window, outer.left, outer.top, width + left + right, height + top + bottom,
               repaint ? TRUE : FALSE);
}

}  // namespace kvw
