/*
 * Paints a fixed square: white first, then the picture stretched over it if one is set. SetLogo
 * needs the window created and keeps only the pointer, so the picture must stay alive until it is
 * replaced or the window is gone.
 */
#include "shell/oem_logo_window.h"

#include "drawing/lumarel.h"

namespace {

constexpr wchar_t kClassName[] = L"Korvalen.OEMLogo";
constexpr COLORREF kWhite = COLORREF(-1);  // the drawing library ignores the top byte

}  // namespace

HWND COEMLogoDlg::Create(HWND parent) {
  kvw::RegisterClassOnce(kClassName, 0, ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)), nullptr);
  const RECT rect = {0, 0, kSize, kSize};
  return CreateBoundWindow(kClassName, parent, &rect, nullptr,
                           WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0);
}

void COEMLogoDlg::SetLogo(Gdiplus::Image* picture, int x, int y) {
  picture_ = picture;
  ::MoveWindow(hwnd(), x, y, kSize, kSize, TRUE);
  ::InvalidateRect(hwnd(), nullptr, TRUE);
}

LRESULT COEMLogoDlg::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT paint;
  HDC dc = ::BeginPaint(hwnd(), &paint);
  {
    // The block ends the Graphics object before EndPaint releases the device context it draws on.
    Gdiplus::Graphics graphics(dc);
    DrawRect(&graphics, dc, RECT{0, 0, kSize, kSize}, kWhite, kWhite);
    if (picture_ != nullptr) graphics.DrawImage(picture_, 0, 0, kSize, kSize);
  }
  ::EndPaint(hwnd(), &paint);
  return 0;
}
