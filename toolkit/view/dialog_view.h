#pragma once
// CBkDialogView: the one real window of a toolkit dialog. It holds a layout (root "layer") as
// header, body and footer panels, paints them through a back buffer, routes the mouse to the item
// under it, shows tooltips, opens links and tells its parent about clicks (WM_NOTIFY, id 1000).
#include <memory>
#include <string>

#include "toolkit/items/containers.h"
#include "toolkit/window/memory_dc.h"
#include "toolkit/window/window_base.h"

class CBkDialogView : public kvw::WindowBase {
 public:
  CBkDialogView();
  ~CBkDialogView() override;

  // The view window, created on first call (child of parent, control id 1000).
  HWND CreateView(HWND parent, const RECT* rect);
  bool LoadLayoutXml(const std::string& xml);

  bool IsLayoutLoaded() const { return layout_loaded_; }
  const std::wstring& LayoutTitle() const { return title_; }
  // The window text the dialog is created with, in place of the layout's title.
  void SetLayoutTitle(const std::wstring& title) { title_ = title; }
  SIZE LayoutSize() const { return SIZE{layout_width_, layout_height_}; }
  DWORD LayoutStyle() const { return style_; }
  DWORD LayoutExStyle() const { return ex_style_; }

  CBkDialog& header() { return header_; }
  CBkDialog& body() { return body_; }
  CBkDialog& footer() { return footer_; }

  // The item of that id in the header, then the body, then the footer; null when none has it.
  CBkWindow* FindItemById(int id);
  bool ChangeItemText(int id, const std::wstring& text);
  bool ChangeItemAttribute(int id, const std::string& name, const std::string& value);
  bool ChangeItemAttribute(int id, const std::string& name, const std::wstring& value);
  bool ShowItem(int id, bool show);

  void InvalidateItem(CBkWindow* item, bool only_when_visible);
  void InvalidateViewRect(const RECT& rect);
  void RedrawAllView();
  void ShowRealWindows(bool show);
  // A real window made after the layout was placed: put it on its item's rectangle and show or
  // hide it with the items around it, as the layout does with the windows made before it.
  void AdoptRealWindow(int id);
  void SetItemStateAndRedraw(CBkWindow* item, int add, int remove);

  int hover_item() const { return hover_item_; }
  int pushed_item() const { return pushed_item_; }

  KV_BEGIN_MSG_MAP(CBkDialogView)
    KV_MESSAGE_RANGE_HANDLER(WM_MOUSEFIRST, WM_MOUSELAST, OnRelayToTooltip)
    KV_MESSAGE_HANDLER(WM_SIZE, OnSize)
    KV_MESSAGE_HANDLER(WM_PRINT, OnPaint)
    KV_MESSAGE_HANDLER(WM_PAINT, OnPaint)
    KV_MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
    KV_MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    KV_MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
    KV_MESSAGE_HANDLER(WM_MOUSELEAVE, OnMouseLeave)
    KV_MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
    KV_MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
    KV_MESSAGE_HANDLER(WM_LBUTTONDBLCLK, OnLButtonDoubleClick)
    KV_MESSAGE_HANDLER(WM_SETCURSOR, OnSetCursor)
    KV_MESSAGE_HANDLER(WM_MOUSEWHEEL, OnMouseWheel)
    KV_MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
    KV_MESSAGE_HANDLER(WM_COMMAND, ForwardToParent)
    KV_MESSAGE_HANDLER(WM_VSCROLL, ForwardToParent)
    KV_MESSAGE_HANDLER(WM_HSCROLL, ForwardToParent)
    KV_ANY_MESSAGE_HANDLER(ReflectRest)
  KV_END_MSG_MAP()

 private:
  void CreateTooltip();
  LRESULT OnRelayToTooltip(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled);
  LRESULT OnSize(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled);
  LRESULT OnPaint(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled);
  LRESULT OnEraseBackground(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled);
  LRESULT OnDestroy(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled);
  LRESULT OnMouseMove(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled);
  LRESULT OnMouseLeave(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled);
  LRESULT OnLButtonDown(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled);
  LRESULT OnLButtonUp(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled);
  LRESULT OnLButtonDoubleClick(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled);
  LRESULT OnSetCursor(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled);
  LRESULT OnMouseWheel(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled);
  LRESULT OnNotify(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled);
  LRESULT ForwardToParent(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled);
  LRESULT ReflectRest(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled);

  void RelayoutView();
  void PaintView(HDC target);
  void DeleteBackBuffer();
  void DropDirtyRegion();
  // The item handle under the point: header, then body, then footer.
  int HitTest(int x, int y);
  // The header item under the point that starts a window drag or maximises (anything but a
  // button, image button or link), or null.
  CBkWindow* HeaderBackgroundAt(int x, int y);
  void NotifyParent(UINT code);
  void SetTooltipText(const std::wstring& text);

  CBkDialog header_, body_, footer_;
  bool header_present_ = false, body_present_ = false, footer_present_ = false;
  // The back buffer stays selected into its memory DC: making a DC at each paint costs more
  // than copying the whole buffer.
  std::unique_ptr<kvw::MemoryDC> back_buffer_;
  SIZE back_buffer_size_ = {0, 0};
  int hover_item_ = 0;
  int pushed_item_ = 0;
  bool tracking_leave_ = false;
  bool captured_ = false;
  std::wstring title_;
  int layout_width_ = 0, layout_height_ = 0;
  DWORD style_ = 0, ex_style_ = 0;
  bool maximisable_ = false;
  bool layout_loaded_ = false;
  bool buffer_dirty_ = false;
  bool full_redraw_ = true;
  HWND tooltip_ = nullptr;
  bool tooltip_tried_ = false;
  HRGN dirty_region_ = nullptr;
};
