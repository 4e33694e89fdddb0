#pragma once
// Toolkit dialogs: borderless popup windows made from a layout resource and filled by one
// CBkDialogView, run modally with their own message loop. A dialog class derives from
// CBkDialogImpl<Dialog> and CWHRoundRectFrameHelper<Dialog> and chains both maps first:
//
//   class CMyDlg : public CBkDialogImpl<CMyDlg>, public CWHRoundRectFrameHelper<CMyDlg> {
//     KV_BEGIN_MSG_MAP(CMyDlg)
//       KV_CHAIN_MSG_MAP(CBkDialogImpl<CMyDlg>)
//       KV_CHAIN_MSG_MAP(CWHRoundRectFrameHelper<CMyDlg>)
//       BK_NOTIFY_ITEM_CLICK(2, OnClose)
//     KV_END_MSG_MAP()
//   };
//
// Enter, Esc and the close command arrive as clicks on items 1, 2 and 2.
#include "toolkit/notifications.h"
#include "toolkit/view/dialog_view.h"
#include "toolkit/window/window_base.h"

class BkDialogCore : public kvw::WindowBase {
 public:
  explicit BkDialogCore(int layout_id) : layout_id_(layout_id) {}

  // The dialog window (made from the layout resource unless a layout is loaded), or null.
  HWND CreateToolkitDialog(HWND owner, const RECT* rect);
  bool LoadLayoutResource(int id);
  // Creates, shows and runs the dialog until EndModal, WM_QUIT or its window's end; answers the
  // result code (0 when the dialog could not be made).
  INT_PTR RunModal(HWND owner = nullptr, const RECT* rect = nullptr);
  void EndModal(INT_PTR code);
  void ResizeClient(int width, int height, bool repaint);
  HWND GetViewWindow() const { return view_.hwnd(); }
  CBkDialogView& view() { return view_; }

  bool ShowItem(int id, bool show) { return view_.ShowItem(id, show); }
  bool ChangeItemText(int id, const std::wstring& text) { return view_.ChangeItemText(id, text); }
  bool ChangeItemAttribute(int id, const std::string& name, const std::wstring& value) {
    return view_.ChangeItemAttribute(id, name, value);
  }
  // Turns visual styles off for the window; E_NOTIMPL without the visual-style library.
  static HRESULT DisableVisualTheme(HWND window);

  KV_BEGIN_MSG_MAP(BkDialogCore)
    KV_MESSAGE_HANDLER(WM_NCACTIVATE, OnNcActivate)
    KV_MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
    KV_MESSAGE_HANDLER(WM_PAINT, OnPaint)
    KV_MESSAGE_HANDLER(WM_NCCALCSIZE, OnNcCalcSize)
    KV_MESSAGE_HANDLER(WM_GETMINMAXINFO, OnGetMinMaxInfo)
    KV_MESSAGE_HANDLER(WM_SIZE, OnSize)
    KV_MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
    KV_MESSAGE_HANDLER(WM_CLOSE, OnClose)
    KV_COMMAND_ID_HANDLER(IDOK, OnOkOrCancel)
    KV_COMMAND_ID_HANDLER(IDCANCEL, OnOkOrCancel)
  KV_END_MSG_MAP()

 protected:
  // After the dialog's own map: notifications go back to the controls that sent them.
  LRESULT WindowProc(UINT msg, WPARAM wparam, LPARAM lparam) override;
  int layout_id() const { return layout_id_; }
  // A dialog with a window class of its own (registered like the toolkit's) and a window style in
  // place of the layout's.
  void SetWindowClass(const wchar_t* class_name, DWORD style) {
    class_name_ = class_name;
    style_ = style;
  }
  bool show_when_run_ = true;

 private:
  LRESULT OnNcActivate(UINT, WPARAM, LPARAM, BOOL&) { return TRUE; }
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnPaint(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled);
  LRESULT OnNcCalcSize(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled);
  LRESULT OnGetMinMaxInfo(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled);
  LRESULT OnSize(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled);
  LRESULT OnKeyDown(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled);
  LRESULT OnClose(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled);
  LRESULT OnOkOrCancel(WORD code, WORD id, HWND control, BOOL& handled);
  void PumpModal();

  int layout_id_;
  const wchar_t* class_name_ = nullptr;
  DWORD style_ = 0;
  INT_PTR result_code_ = 0;
  CBkDialogView view_;
  bool end_modal_ = false;
};

template <class Dialog>
class CBkDialogImpl : public BkDialogCore {
 public:
  explicit CBkDialogImpl(int layout_id) : BkDialogCore(layout_id) {}
};

// A maximised dialog covers the monitor's work area with one pixel to spare on every side.
void MaximisedPlacement(const RECT& monitor, const RECT& work_area, MINMAXINFO& info);

// Calls func() (answering 0) for a click on the item of that id.
#define BK_NOTIFY_ITEM_CLICK(item, func)                                                    \
  if (uMsg == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->idFrom == TOOLKIT_NOTIFY_ID && \
      reinterpret_cast<NMHDR*>(lParam)->code == TKN_ITEMCLICK &&                            \
      reinterpret_cast<BkNotifyItemClick*>(lParam)->item_id == (item)) {                    \
    lResult = 0;                                                                            \
    func();                                                                                 \
    return TRUE;                                                                            \
  }

// Calls func(BkNotifyTabChanging&) for a page change of the tab control of that id.
#define BK_NOTIFY_TAB_CHANGING(tab, func)                                                   \
  if (uMsg == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == TKN_TABCHANGING &&     \
      reinterpret_cast<BkNotifyTabChanging*>(lParam)->tab_id == (tab)) {                    \
    lResult = 0;                                                                            \
    func(*reinterpret_cast<BkNotifyTabChanging*>(lParam));                                  \
    return TRUE;                                                                            \
  }
