#pragma once
// CWHRoundRectFrameHelper: gives a dialog window rounded corners (three pixels cut from each
// corner) whenever its size changes.
#include <windows.h>

#include "toolkit/window/message_map.h"

// The region of the area with its corners cut: first and last rows two pixels in, second and
// second-to-last rows one pixel in.
HRGN MakeRoundedCornerRegion(const RECT& area);
// Sets that region on the window for its client area when the size differs from last_size.
void ApplyRoundedCorners(HWND window, SIZE& last_size);

template <class Dialog>
class CWHRoundRectFrameHelper {
 public:
  KV_BEGIN_MSG_MAP(CWHRoundRectFrameHelper)
    KV_MESSAGE_HANDLER(WM_SIZE, OnSize)
  KV_END_MSG_MAP()

 private:
  LRESULT OnSize(UINT, WPARAM wparam, LPARAM, BOOL& handled) {
    handled = FALSE;
    if (wparam != SIZE_MINIMIZED) ApplyRoundedCorners(static_cast<Dialog*>(this)->hwnd(), last_size_);
    return 0;
  }

  SIZE last_size_ = {0, 0};
};
