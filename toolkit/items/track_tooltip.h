#pragma once
// A small pale tooltip window that follows the mouse with a wrapped text and, when asked, hides
// only after a delay (so moving between two hot spots keeps it up).
#include <windows.h>

#include <string>

#include "toolkit/window/window_base.h"

class KTrackTooltip : public kvw::WindowBase {
 public:
  static constexpr DWORD kTraits = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  static constexpr int kMaxTextWidth = 174;

  ~KTrackTooltip() override;

  // Makes the (hidden) window once, as a child of parent.
  void CreateTip(HWND parent);
  void SetAutoHide(bool with_delay, UINT delay_ms);
  void ShowTip(bool show);
  // Moves the tip 16 pixels right of and below the point when the point moved more than 2
  // pixels; takes the text when the id is new or -1 (a null text changes nothing).
  void TrackTip(POINT point, const std::wstring* text, int text_id);
  bool shown() const { return shown_; }
  const std::wstring& text() const { return text_; }

  KV_BEGIN_MSG_MAP(KTrackTooltip)
    KV_MESSAGE_HANDLER(WM_PAINT, OnPaint)
    KV_MESSAGE_HANDLER(WM_TIMER, OnTimer)
  KV_END_MSG_MAP()

 private:
  static constexpr UINT_PTR kHideTimer = 1024;

  void SetTipText(const std::wstring& text);
  LRESULT OnPaint(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled);
  LRESULT OnTimer(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled);

  bool shown_ = false;
  std::wstring text_;
  HFONT font_ = nullptr;
  POINT last_ = {-10000, -10000};
  int last_id_ = -1;
  bool hide_with_delay_ = false;
  UINT delay_ms_ = 500;
};
