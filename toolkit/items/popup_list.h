#pragma once
// The drop-down list: a real window of text rows (optionally with a bitmap each) that follows the
// mouse with a hot row, tells an item which row was chosen (item message 2260: wParam the row,
// lParam its text) and hides when the mouse is taken elsewhere or the application is left.
// KComboBoxPopList is the combo item's variant, shown below the combo.
#include <windows.h>

#include <string>
#include <vector>

#include "toolkit/window/window_base.h"

constexpr UINT kListRowChosen = 2260;

class KPopUpListWnd : public kvw::WindowBase {
 public:
  static constexpr DWORD kTraits = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN;
  static constexpr int kDefaultRowHeight = 23;
  enum FrameMode { kFrame3D = 0, kFrameOwner = 1, kFrameFlat = 2 };

  KPopUpListWnd() = default;
  ~KPopUpListWnd() override;

  // The window, made once: a child of parent with the traits, or what style says.
  HWND CreateList(HWND parent, DWORD style = kTraits, DWORD ex_style = 0);
  // Right edge at x, top at y, the list rectangle's size; shown and holding the mouse.
  virtual void ShowAt(int x, int y);
  virtual void HidePopup();

  // A row; the list keeps (and finally deletes) the bitmap.
  void AddRow(const std::wstring& text, HBITMAP bitmap = nullptr);
  size_t row_count() const { return texts_.size(); }
  const std::wstring& row_text(size_t row) const { return texts_[row]; }
  void SetListRect(const RECT& rect) { list_rect_ = rect; }
  const RECT& list_rect() const { return list_rect_; }
  void SetRowHeight(int height) { row_height_ = height; }
  // Rows are at least one pixel high: a height below that (a combo whose position gives none)
  // counts as the default 23.
  int RowHeight() const { return row_height_ < 1 ? kDefaultRowHeight : row_height_; }
  void SetColours(COLORREF frame, COLORREF second, COLORREF third, COLORREF hot);
  void SetFrameMode(int mode) { frame_mode_ = mode; }
  void SetTransparentColour(COLORREF colour) { transparent_colour_ = colour; }
  // The item told of a chosen row, by its handle (0: none).
  void SetNotifyItem(int item_handle) { notify_item_ = item_handle; }
  int hot_row() const { return hot_row_; }
  void SetHotRow(int row) { hot_row_ = row; }
  // The row under the client y, or -1.
  int RowAt(int y) const;

  KV_BEGIN_MSG_MAP(KPopUpListWnd)
    KV_MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
    KV_MESSAGE_HANDLER(WM_PAINT, OnPaint)
    KV_MESSAGE_HANDLER(WM_PRINTCLIENT, OnPaint)
    KV_MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
    KV_MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
    KV_MESSAGE_HANDLER(WM_RBUTTONDOWN, OnRButtonDown)
    KV_MESSAGE_HANDLER(WM_MOUSEWHEEL, OnMouseWheel)
    KV_MESSAGE_HANDLER(WM_ACTIVATEAPP, OnActivateApp)
    KV_MESSAGE_HANDLER(WM_KILLFOCUS, OnKillFocus)
    KV_MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  KV_END_MSG_MAP()

 protected:
  // Paint steps; x and y are running positions.
  virtual void DrawBackground(HDC dc, int& x, int& y, COLORREF colour);
  virtual void DrawIcons(HDC dc, int& x, int& y);
  virtual void DrawOwnerFrame(HDC dc);
  virtual void DrawFlatFrame(HDC dc);
  virtual void Draw3DFrame(HDC dc);
  virtual void DrawRows(HDC dc, int& x, int& y);
  // Where the first row starts, in client y.
  virtual int FirstRowTop() const { return 5; }
  void DoPaint(HDC dc);
  HFONT MakeRowFont() const;

  std::vector<std::wstring> texts_;
  RECT list_rect_ = {};
  std::vector<HBITMAP> bitmaps_;
  COLORREF transparent_colour_ = RGB(255, 0, 255);
  COLORREF hot_colour_ = 0xD2F8DA;
  int hot_row_ = -1;
  int last_hot_row_ = -1;
  int font_height_ = 16;
  int notify_item_ = 0;
  int row_height_ = kDefaultRowHeight;
  int frame_mode_ = kFrame3D;
  COLORREF frame_colour_ = 0, second_colour_ = 0, third_colour_ = 0;

 private:
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnPaint(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled);
  LRESULT OnMouseMove(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled);
  LRESULT OnLButtonDown(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled);
  LRESULT OnRButtonDown(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled);
  LRESULT OnMouseWheel(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled);
  LRESULT OnActivateApp(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled);
  LRESULT OnKillFocus(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled);
  LRESULT OnDestroy(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled);
};

class KComboBoxPopList : public KPopUpListWnd {
 public:
  // The window rectangle (x, y, x + width, y + rows x row height) in screen coordinates; the
  // list rectangle becomes the rows' area, so every row can be hit.
  void ShowBelow(int x, int y, int width);

 protected:
  void DrawBackground(HDC dc, int& x, int& y, COLORREF colour) override;
  void DrawOwnerFrame(HDC dc) override;
  void Draw3DFrame(HDC dc) override;
  void DrawRows(HDC dc, int& x, int& y) override;
  // The combo's rows are drawn from the top, and hit where they are drawn.
  int FirstRowTop() const override { return 0; }
};
