/*
 * Builds a window region with stepped corners and sets it on a window whose size has changed.
 */
#include "toolkit/dialog/round_rect_frame.h"

HRGN MakeRoundedCornerRegion(const RECT& area) {
  const LONG l = area.left, t = area.top, r = area.right, b = area.bottom;
  // This block leaves out two rows at the top and two at the bottom; the narrower rows below are
  // joined to it.
  HRGN region = ::CreateRectRgn(l, t + 2, r, b - 2);
  const RECT rows[] = {{l + 2, t, r - 2, t + 1},
                       {l + 1, t + 1, r - 1, t + 2},
                       {l + 1, b - 2, r - 1, b - 1},
                       {l + 2, b - 1, r - 2, b}};
  for (const RECT& row : rows) {
    HRGN part = ::CreateRectRgnIndirect(&row);
    ::CombineRgn(region, region, part, RGN_OR);
    ::DeleteObject(part);
  }
  return region;
}

void ApplyRoundedCorners(HWND window, SIZE& last_size) {
  RECT client, outer;
  if (!::GetClientRect(window, &client) || !::GetWindowRect(window, &outer)) return;
  // Window regions are measured from the window's top-left corner, so the client rectangle is
  // moved there by way of screen coordinates.
  POINT origin = {0, 0};
  ::ClientToScreen(window, &origin);
  ::OffsetRect(&client, origin.x - outer.left, origin.y - outer.top);
  const SIZE size = {client.right - client.left, client.bottom - client.top};
  if (size.cx == last_size.cx && size.cy == last_size.cy) return;
  // The system owns the region once it is set.
  ::SetWindowRgn(window, MakeRoundedCornerRegion(client), FALSE);
  last_size = size;
}
