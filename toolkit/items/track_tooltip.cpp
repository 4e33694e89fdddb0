/*
 * Keeps one child window that is created hidden and reused for each text. CreateTip must succeed
 * first, since ShowTip and TrackTip do nothing without a window. TrackTip places the window and
 * passes a new text to SetTipText, which shows, sizes and invalidates it; OnPaint wraps the stored
 * text afresh on each paint. During a delayed hide shown_ is already false while the window is
 * still on screen.
 */
#include "toolkit/items/track_tooltip.h"

#include <cstdlib>

#include "toolkit/items/tooltip_wrap.h"
#include "toolkit/style/bk_style.h"

namespace {

constexpr wchar_t kTipClass[] = L"KTrackTooltip";
// A COLORREF holds blue in its high byte, so this is red FF, green FF, blue E1: a pale yellow.
constexpr COLORREF kTipBackground = 0xE1FFFF;
constexpr int kTextInset = 7;
constexpr int kLineGap = 2;
constexpr UINT kPlaceFlags = SWP_NOOWNERZORDER | SWP_SHOWWINDOW | SWP_NOACTIVATE;

}  // namespace

// Measuring and painting both put the previous font back, so no device context still holds this
// one when it is deleted.
KTrackTooltip::~KTrackTooltip() {
  if (font_ != nullptr) ::DeleteObject(font_);
}

void KTrackTooltip::CreateTip(HWND parent) {
  if (hwnd() != nullptr) return;
  kvw::RegisterClassOnce(kTipClass, 0, ::LoadCursorW(nullptr, kArrowCursor), nullptr);
  const RECT empty = {};
  if (CreateBoundWindow(kTipClass, parent, &empty, L"", kTraits, 0, 0) == nullptr) return;
  ::ShowWindow(hwnd(), SW_HIDE);
  text_ = L"  ";
  font_ = ::CreateFontW(12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                        DEFAULT_PITCH | FF_DONTCARE, L"\x5B8B\x4F53");
}

void KTrackTooltip::SetAutoHide(bool with_delay, UINT delay_ms) {
  hide_with_delay_ = with_delay;
  delay_ms_ = delay_ms;
}

void KTrackTooltip::ShowTip(bool show) {
  if (hwnd() == nullptr || (show && shown_)) return;
  if (show) {
    ::SetWindowPos(hwnd(), nullptr, 0, 0, 0, 0, kPlaceFlags | SWP_NOMOVE | SWP_NOSIZE);
    shown_ = true;
    return;
  }
  // Setting the timer again under the same id restarts the delay instead of adding a second timer.
  if (hide_with_delay_) ::SetTimer(hwnd(), kHideTimer, delay_ms_, nullptr);
  else ::ShowWindow(hwnd(), SW_HIDE);
  shown_ = false;
}

void KTrackTooltip::TrackTip(POINT point, const std::wstring* text, int text_id) {
  if (hwnd() == nullptr) return;
  // The distance is taken from the last placement, not the last call, so slow drift adds up: from
  // x 100, 102 leaves the tip alone and 103 moves it.
  if (std::abs(point.x - last_.x) > 2 || std::abs(point.y - last_.y) > 2) {
    ::SetWindowPos(hwnd(), nullptr, point.x + 16, point.y + 16, 0, 0, kPlaceFlags | SWP_NOSIZE);
    last_ = point;
  }
  if (text_id != last_id_ || text_id == -1) {
    if (text != nullptr) SetTipText(*text);
    last_id_ = text_id;
  }
}

void KTrackTooltip::SetTipText(const std::wstring& text) {
  text_ = text;
  ShowTip(true);
  HDC dc = ::GetDC(hwnd());
  HGDIOBJ previous = ::SelectObject(dc, font_);
  SIZE size = {};
  ::GetTextExtentPoint32W(dc, text_.c_str(), int(text_.size()), &size);
  ::SelectObject(dc, previous);
  ::ReleaseDC(hwnd(), dc);
  if (size.cx > kMaxTextWidth) {
    size.cx = kMaxTextWidth;
    size.cy += 15;
  }
  ::SetWindowPos(hwnd(), nullptr, 0, 0, size.cx + 14, size.cy + 14, kPlaceFlags | SWP_NOMOVE);
  ::InvalidateRect(hwnd(), nullptr, TRUE);
}

LRESULT KTrackTooltip::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT paint = {};
  HDC dc = ::BeginPaint(hwnd(), &paint);
  HGDIOBJ previous = ::SelectObject(dc, font_);
  ::SetBkMode(dc, TRANSPARENT);
  RECT client;
  ::GetClientRect(hwnd(), &client);
  HBRUSH background = ::CreateSolidBrush(kTipBackground);
  ::FillRect(dc, &client, background);
  ::DeleteObject(background);
  ::FrameRect(dc, &client, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
  // The 7 pixels on each side match the 14 that SetTipText adds: a 174 pixel text makes a 188
  // pixel window and wraps at 174 again.
  const RECT area = {client.left + kTextInset, client.top + kTextInset, client.right - kTextInset,
                     client.bottom};
  TEXTMETRICW metrics = {};
  ::GetTextMetricsW(dc, &metrics);
  int top = area.top;
  for (const TooltipLine& line :
       WrapTooltipText(text_, area.right - area.left, metrics.tmHeight)) {
    ::TextOutW(dc, area.left, top, text_.c_str() + line.start, int(line.length));
    top += metrics.tmHeight + metrics.tmExternalLeading + kLineGap;
  }
  ::SelectObject(dc, previous);
  ::EndPaint(hwnd(), &paint);
  return 0;
}

LRESULT KTrackTooltip::OnTimer(UINT, WPARAM wparam, LPARAM, BOOL& handled) {
  if (wparam != kHideTimer) {
    handled = FALSE;
    return 0;
  }
  ::KillTimer(hwnd(), kHideTimer);
  // A tip shown again during the delay has shown_ true and stays up.
  if (!shown_) ::ShowWindow(hwnd(), SW_HIDE);
  return 0;
}
