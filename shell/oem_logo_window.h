#pragma once
// COEMLogoDlg: a 64 x 64 child window showing an OEM logo picture on a white square.
#include "toolkit/gdiplus_api.h"
#include "toolkit/window/window_base.h"

class COEMLogoDlg : public kvw::WindowBase {
 public:
  static constexpr int kSize = 64;
  // Creates the window as a child of the parent at (0, 0); null on failure.
  HWND Create(HWND parent);
  // Shows the picture (owned by the caller, may be null) and moves the window to (x, y).
  void SetLogo(Gdiplus::Image* picture, int x, int y);

  KV_BEGIN_MSG_MAP(COEMLogoDlg)
    KV_MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    KV_MESSAGE_HANDLER(WM_PAINT, OnPaint)
  KV_END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);

  Gdiplus::Image* picture_ = nullptr;
};
