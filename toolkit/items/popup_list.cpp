/*
 * Runs a popup list that highlights the row under the mouse and reports the chosen one to an item.
 * CreateList makes the window once; ShowAt or ShowBelow then places and shows it and captures the
 * mouse, so a click outside also arrives here and closes it. Painting goes through an off-screen
 * buffer: background with the hot band, icons, texts, and last the frame that frame_mode_ selects.
 * The combo version replaces several drawing steps but shares the mouse handling, which relies on
 * list_rect_ and hot_row_.
 */
#include "toolkit/items/popup_list.h"

#include "toolkit/items/bk_window.h"
#include "toolkit/items/item_table.h"
#include "toolkit/style/bk_style.h"
#include "toolkit/window/memory_dc.h"

namespace {

constexpr wchar_t kListClass[] = L"KPopUpListWnd";
constexpr wchar_t kRowFontFace[] = L"\x5B8B\x4F53";  // SimSun
// A COLORREF keeps blue in the high byte, so this is red 0x85, green 0xE4, blue 0xFF: a light
// blue.
constexpr COLORREF kComboEdgeColour = 0xFFE485;

void Fill(HDC dc, const RECT& rect, COLORREF colour) {
  HBRUSH brush = ::CreateSolidBrush(colour);
  ::FillRect(dc, &rect, brush);
  ::DeleteObject(brush);
}

// Four strips, each one pixel thick. The top and left ones stop a pixel short, so the top-right
// and bottom-left corners take the bottom_right colour: in a 10 x 10 rect the top strip covers x 0
// to 8 and the right strip x 9.
void Draw3dRect(HDC dc, const RECT& rect, COLORREF top_left, COLORREF bottom_right) {
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  Fill(dc, RECT{rect.left, rect.top, rect.left + width - 1, rect.top + 1}, top_left);
  Fill(dc, RECT{rect.left, rect.top, rect.left + 1, rect.top + height - 1}, top_left);
  Fill(dc, RECT{rect.right - 1, rect.top, rect.right, rect.bottom}, bottom_right);
  Fill(dc, RECT{rect.left, rect.bottom - 1, rect.right, rect.bottom}, bottom_right);
}

RECT Inset(RECT rect, int by) {
  ::InflateRect(&rect, -by, -by);
  return rect;
}

}  // namespace

KPopUpListWnd::~KPopUpListWnd() {
  // The list owns its bitmaps. OnDestroy deletes them and empties the vector, so what is left here
  // was added without a window being destroyed afterwards, and no bitmap is deleted twice.
  for (HBITMAP bitmap : bitmaps_) ::DeleteObject(bitmap);
}

HWND KPopUpListWnd::CreateList(HWND parent, DWORD style, DWORD ex_style) {
  // A second call returns the existing window and ignores the new parent and styles.
  if (hwnd() != nullptr) return hwnd();
  kvw::RegisterClassOnce(kListClass, CS_DBLCLKS, ::LoadCursorW(nullptr, kArrowCursor), nullptr);
  const RECT empty = {};
  return CreateBoundWindow(kListClass, parent, &empty, L"", style, ex_style, 0);
}

// Here x is the right edge: a list 120 wide shown at x 500 covers 380 to 500. The size comes from
// list_rect_, which must be set before.
void KPopUpListWnd::ShowAt(int x, int y) {
  if (hwnd() == nullptr) return;
  const int width = list_rect_.right - list_rect_.left;
  const int height = list_rect_.bottom - list_rect_.top;
  ::MoveWindow(hwnd(), x - width, y, width, height, TRUE);
  ::ShowWindow(hwnd(), SW_SHOWNORMAL);
  ::SetCapture(hwnd());
}

void KPopUpListWnd::HidePopup() {
  if (hwnd() == nullptr) return;
  ::ShowWindow(hwnd(), SW_HIDE);
  // Released only while this window holds the capture, so one that has passed to another window is
  // left alone.
  if (::GetCapture() == hwnd()) ::ReleaseCapture();
}

void KPopUpListWnd::AddRow(const std::wstring& text, HBITMAP bitmap) {
  texts_.push_back(text);
  // Takes over the bitmap. Bitmaps are drawn from the first row down without a row number, so rows
  // that have one must come before rows that have none.
  if (bitmap != nullptr) bitmaps_.push_back(bitmap);
}

void KPopUpListWnd::SetColours(COLORREF frame, COLORREF second, COLORREF third, COLORREF hot) {
  frame_colour_ = frame;
  second_colour_ = second;
  third_colour_ = third;
  hot_colour_ = hot;
}

int KPopUpListWnd::RowAt(int y) const {
  const int offset = y - FirstRowTop();
  // Tested before dividing, because integer division rounds towards zero: an offset of -3 would
  // otherwise land on row 0. With a first row at 5 and rows 20 high, y 47 gives 42 / 20, row 2.
  if (offset < 0) return -1;
  const int row = offset / RowHeight();
  return row < int(texts_.size()) ? row : -1;
}

HFONT KPopUpListWnd::MakeRowFont() const {
  return ::CreateFontW(font_height_, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, kRowFontFace);
}

void KPopUpListWnd::DrawBackground(HDC dc, int& x, int& y, COLORREF colour) {
  Fill(dc, list_rect_, RGB(255, 255, 255));
  if (hot_row_ < 0) return;
  // The hot band: its left edge from the running y, its top from the running x (both 5).
  const int left = y, top = hot_row_ * RowHeight() + x;
  // Taking 10 off the width leaves the same margin on both sides: a list 120 wide gets a band from
  // 5 to 115.
  Fill(dc, RECT{left, top, left + (list_rect_.right - list_rect_.left) - 10, top + RowHeight()},
       colour);
}

void KPopUpListWnd::DrawIcons(HDC dc, int& x, int& y) {
  if (bitmaps_.empty()) return;
  x = 5;
  y = 5;
  HDC source = ::CreateCompatibleDC(dc);
  for (HBITMAP bitmap : bitmaps_) {
    BITMAP info = {};
    ::GetObjectW(bitmap, sizeof(info), &info);
    // A bitmap can be selected into only one context at a time, so the previous one goes back
    // after each blit. Pixels of transparent_colour_ are left out.
    HGDIOBJ previous = ::SelectObject(source, bitmap);
    ::TransparentBlt(dc, x, y + 2, info.bmWidth, info.bmHeight, source, 0, 0, info.bmWidth,
                     info.bmHeight, transparent_colour_);
    ::SelectObject(source, previous);
    y += RowHeight();
  }
  ::DeleteDC(source);
}

// Draws nothing here; the combo list overrides it with a one-colour frame.
void KPopUpListWnd::DrawOwnerFrame(HDC) {}

void KPopUpListWnd::DrawFlatFrame(HDC dc) {
  RECT client;
  ::GetClientRect(hwnd(), &client);
  Draw3dRect(dc, client, 0xD2F8DA, 0xD2F8DA);
  Draw3dRect(dc, Inset(client, 1), 0xFFFFFF, 0xD2F8DA);
}

// Three nested rings, each inset by one pixel more, make a border 3 pixels deep.
void KPopUpListWnd::Draw3DFrame(HDC dc) {
  RECT client;
  ::GetClientRect(hwnd(), &client);
  Draw3dRect(dc, client, 0xE2EFF1, 0x646F71);
  Draw3dRect(dc, Inset(client, 1), 0xFFFFFF, 0x99A8AC);
  Draw3dRect(dc, Inset(client, 2), 0xD8E9EC, 0xD8E9EC);
}

void KPopUpListWnd::DrawRows(HDC dc, int& x, int& y) {
  HFONT font = MakeRowFont();
  HGDIOBJ previous = ::SelectObject(dc, font);
  // The column is as wide as a row is high and is kept free even without icons, so the texts line
  // up either way.
  x += RowHeight();  // the icon column
  y = 9;
  ::SetBkMode(dc, TRANSPARENT);
  for (const std::wstring& text : texts_) {
    ::TextOutW(dc, x, y, text.c_str(), int(text.size()));
    y += RowHeight();
  }
  ::SelectObject(dc, previous);
  ::DeleteObject(font);
}

// Works from back to front: the band must lie under icons and text, and the frame goes last so
// that nothing covers it. The steps share x and y by reference, so each may move the position for
// the next.
void KPopUpListWnd::DoPaint(HDC dc) {
  int x = 5, y = 5;
  DrawBackground(dc, x, y, hot_colour_);
  DrawIcons(dc, x, y);
  DrawRows(dc, x, y);
  switch (frame_mode_) {
    case kFrame3D: Draw3DFrame(dc); break;
    case kFrameOwner: DrawOwnerFrame(dc); break;
    case kFrameFlat: DrawFlatFrame(dc); break;
    default: break;
  }
}

LRESULT KPopUpListWnd::OnPaint(UINT msg, WPARAM wparam, LPARAM, BOOL&) {
  RECT client;
  ::GetClientRect(hwnd(), &client);
  PAINTSTRUCT paint = {};
  // WM_PRINTCLIENT brings its own context in wparam, so BeginPaint is skipped for it, and EndPaint
  // below runs only for WM_PAINT.
  HDC target = msg == WM_PRINTCLIENT ? reinterpret_cast<HDC>(wparam) : ::BeginPaint(hwnd(), &paint);
  {
    // The inner block ends the buffer's life before EndPaint gives up the context it was made
    // from. If the buffer cannot be made, drawing is skipped but EndPaint still runs.
    kvw::MemoryDC buffer(target, client.right, client.bottom);
    if (buffer) {
      DoPaint(buffer);
      buffer.CopyTo(target, 0, 0, client.right, client.bottom);
    }
  }
  if (msg == WM_PAINT) ::EndPaint(hwnd(), &paint);
  return 0;
}

LRESULT KPopUpListWnd::OnMouseMove(UINT, WPARAM, LPARAM lparam, BOOL&) {
  const POINT point = PointFromLParam(lparam);
  // Under capture, moves outside the list arrive too; they leave the hot row as it is.
  if (!::PtInRect(&list_rect_, point)) return 0;
  hot_row_ = RowAt(point.y);
  if (hot_row_ != last_hot_row_) {
    last_hot_row_ = hot_row_;
    ::InvalidateRect(hwnd(), nullptr, TRUE);
  }
  return 0;
}

LRESULT KPopUpListWnd::OnLButtonDown(UINT, WPARAM, LPARAM lparam, BOOL&) {
  hot_row_ = last_hot_row_ = -1;
  // Hides and lets go of the mouse before the item hears of the choice, so its handler does not
  // run under this list's capture. A click outside the rows ends without a message.
  HidePopup();
  const POINT point = PointFromLParam(lparam);
  if (!::PtInRect(&list_rect_, point)) return 0;
  hot_row_ = RowAt(point.y);
  if (hot_row_ < 0) return 0;
  // Found by handle at the moment of the click, so an item that has unregistered meanwhile gives
  // null rather than a dangling pointer.
  if (CBkWindow* item = LookupItemByHandle(notify_item_)) {
    // The text pointer leads into texts_, so a handler that needs the text for longer has to copy
    // it.
    SendItemMessage(item, kListRowChosen, WPARAM(hot_row_),
                    reinterpret_cast<LPARAM>(texts_[size_t(hot_row_)].c_str()));
  }
  return 0;
}

LRESULT KPopUpListWnd::OnRButtonDown(UINT, WPARAM, LPARAM, BOOL&) {
  HidePopup();
  hot_row_ = last_hot_row_ = -1;
  return 0;
}

LRESULT KPopUpListWnd::OnMouseWheel(UINT, WPARAM wparam, LPARAM, BOOL& handled) {
  // Counts whole notches: a delta of -240 gives -2 and one of 60 gives 0. Only the sign matters
  // below, so a message moves the row by one at most, and just when a row is already hot.
  const int steps = GET_WHEEL_DELTA_WPARAM(wparam) / WHEEL_DELTA;
  const int before = hot_row_;
  if (hot_row_ >= 0) {
    if (steps < 0 && hot_row_ + 1 < int(texts_.size())) ++hot_row_;
    else if (steps >= 1 && hot_row_ > 0) --hot_row_;
  }
  if (hot_row_ != before) ::InvalidateRect(hwnd(), nullptr, TRUE);
  handled = FALSE;
  return 0;
}

LRESULT KPopUpListWnd::OnActivateApp(UINT, WPARAM wparam, LPARAM, BOOL& handled) {
  // WM_ACTIVATEAPP carries 0 when another application becomes active.
  if (wparam == 0) ::ShowWindow(hwnd(), SW_HIDE);
  handled = FALSE;
  return 0;
}

LRESULT KPopUpListWnd::OnKillFocus(UINT, WPARAM, LPARAM, BOOL& handled) {
  ::ShowWindow(hwnd(), SW_HIDE);
  handled = FALSE;
  return 0;
}

LRESULT KPopUpListWnd::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  for (HBITMAP bitmap : bitmaps_) ::DeleteObject(bitmap);
  // Emptied so that the destructor does not delete the same bitmaps again.
  bitmaps_.clear();
  handled = FALSE;
  return 0;
}

// Unlike ShowAt, x is the left edge and the height comes from the rows, so they must be added
// first: 6 rows of 20 make 120. list_rect_ starts at 0, 0 because the mouse handlers compare
// client coordinates with it.
void KComboBoxPopList::ShowBelow(int x, int y, int width) {
  if (hwnd() == nullptr) return;
  const int height = int(texts_.size()) * RowHeight();
  list_rect_ = RECT{0, 0, width, height};
  ::MoveWindow(hwnd(), x, y, width, height, TRUE);
  ::ShowWindow(hwnd(), SW_SHOWNORMAL);
  ::SetCapture(hwnd());
}

// Leaves x and y alone, since rows here start at the top of the client area without a margin: with
// rows 20 high, row 2 fills 40 to 60. FirstRowTop has to agree with this, or the mouse would pick
// another row than the one drawn.
void KComboBoxPopList::DrawBackground(HDC dc, int&, int&, COLORREF colour) {
  RECT client;
  ::GetClientRect(hwnd(), &client);
  Fill(dc, client, RGB(255, 255, 255));
  if (hot_row_ < 0) return;
  Fill(dc, RECT{client.left, hot_row_ * RowHeight(), client.right, (hot_row_ + 1) * RowHeight()},
       colour);
}

void KComboBoxPopList::DrawOwnerFrame(HDC dc) {
  RECT client;
  ::GetClientRect(hwnd(), &client);
  HBRUSH brush = ::CreateSolidBrush(frame_colour_);
  ::FrameRect(dc, &client, brush);
  ::DeleteObject(brush);
}

void KComboBoxPopList::Draw3DFrame(HDC dc) {
  RECT client;
  ::GetClientRect(hwnd(), &client);
  HPEN pen = ::CreatePen(PS_INSIDEFRAME, 1, kComboEdgeColour);
  HGDIOBJ previous = ::SelectObject(dc, pen);
  // Left, bottom and right: the top stays open where the list joins the combo.
  const POINT edge[] = {{client.left, client.top},
                        {client.left, client.bottom - 1},
                        {client.right - 1, client.bottom - 1},
                        {client.right - 1, client.top - 1}};
  ::Polyline(dc, edge, 4);
  ::SelectObject(dc, previous);
  ::DeleteObject(pen);
}

void KComboBoxPopList::DrawRows(HDC dc, int&, int&) {
  RECT client;
  ::GetClientRect(hwnd(), &client);
  HFONT font = MakeRowFont();
  HGDIOBJ previous = ::SelectObject(dc, font);
  ::SetBkMode(dc, TRANSPARENT);
  for (size_t i = 0; i < texts_.size(); ++i) {
    // The text starts 4 pixels in and gets the full row height to be centred in; DT_VCENTER works
    // only together with DT_SINGLELINE.
    RECT row = {client.left + 4, int(i) * RowHeight(), client.right, (int(i) + 1) * RowHeight()};
    ::DrawTextW(dc, texts_[i].c_str(), int(texts_[i].size()), &row,
                DT_END_ELLIPSIS | DT_SINGLELINE | DT_VCENTER);
  }
  ::SelectObject(dc, previous);
  ::DeleteObject(font);
}
