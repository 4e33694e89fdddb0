#pragma once
// Placing top-level windows: centring over an owner or on a monitor, and sizing by client area.
#include <windows.h>

namespace kvw {

// Centres the window over the owner when the owner is visible and not minimised, else on the
// work area of the nearest monitor; the result is kept inside that work area.
void CenterWindow(HWND window, HWND owner);

// Gives the window a client area of width x height, keeping its top-left corner.
void ResizeClient(HWND window, int width, int height, bool repaint);

}  // namespace kvw
