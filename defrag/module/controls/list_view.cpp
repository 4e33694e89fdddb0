/*
 * Wraps the system's list view as an owner-drawn report list with check squares, links, progress
 * bars and a header painted to match. What a row shows lives in a ListRow on the heap: its address
 * is the item's lParam, and owned_ holds the records that still belong to a row. Creation
 * registers a class around the system's one and subclasses the header; from then on messages come
 * to WindowProc, which answers notifications, clicks and drawing itself and hands the rest to the
 * original procedure. Clicks and drawing use the same geometry and must be changed together. The
 * sort column and direction are shared by the lists, not kept per list.
 */
#include "defrag/module/controls/list_view.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <cwchar>

#include "drawing/lumarel.h"
#include "toolkit/gdiplus_api.h"
#include "toolkit/skins/image_pools.h"
#include "toolkit/style/font_pool.h"
#include "toolkit/window/app_module.h"

namespace {

constexpr wchar_t kListClass[] = L"Korvalen.ListViewEx";
constexpr int kCheckBitmap = 211, kExclusiveBitmap = 213, kIconABitmap = 214, kIconBBitmap = 215;
// Width and height of one check picture. In the images the checked frame starts at x 0 and the
// unchecked one at x 13.
constexpr int kFrame = 13;
constexpr int kCheckLeft = 6;
// How far a row's fill and separator run past the item rectangle in the shredder build. Whatever
// repaints a row there has to cover this strip too.
constexpr int kShredderOverhang = 150;
constexpr int kCellLeftMargin = 2, kCellRightMargin = 3, kCellMargins = kCellLeftMargin + kCellRightMargin;
constexpr COLORREF kSelectedRow = 0x282828;
constexpr COLORREF kListBackground = 0x3C3C3C;
constexpr COLORREF kHeaderBackground = 0x323232;
constexpr COLORREF kLinkColour = RGB(40, 100, 165);
constexpr COLORREF kProgressFrame = 0x707070;
constexpr COLORREF kProgressBar = RGB(66, 97, 144);
constexpr size_t kMaxLinkText = 1023;

// Sort state, one per library, shared by its lists.
int sort_column_state = 0;
// 1 sorts ascending, -1 descending. As column 0 starts out ascending, a first click on it already
// turns the order round.
int sort_direction_state = 1;

// The system list view's own procedure, saved when the class is registered; CallListView passes on
// to it what WindowProc leaves alone.
WNDPROC list_view_procedure = nullptr;

bool RegisterListClass() {
  WNDCLASSEXW existing = {sizeof(existing)};
  // Already registered by an earlier list, which saved the list view's procedure as well.
  if (::GetClassInfoExW(kvw::Module().instance(), kListClass, &existing)) return true;
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_LISTVIEW_CLASSES};
  ::InitCommonControlsEx(&controls);
  WNDCLASSEXW list = {sizeof(list)};
  if (!::GetClassInfoExW(nullptr, WC_LISTVIEWW, &list)) return false;
  list_view_procedure = list.lpfnWndProc;
  list.lpfnWndProc = &kvw::WindowBase::Procedure;
  list.hInstance = kvw::Module().instance();
  list.lpszClassName = kListClass;
  // Without the global flag the name is registered for this module alone.
  list.style &= ~CS_GLOBALCLASS;
  if (::RegisterClassExW(&list) == 0) return false;
  kvw::Module().RememberClass(kListClass);
  return true;
}

void BlitFrame(HDC dc, HBITMAP image, int frame_x, int x, int y, DWORD rop) {
  // A picture that did not load is left out and the rest of the row still draws.
  if (image == nullptr) return;
  HDC source = ::CreateCompatibleDC(dc);
  HGDIOBJ old = ::SelectObject(source, image);
  ::BitBlt(dc, x, y, kFrame, kFrame, source, frame_x, 0, rop);
  ::SelectObject(source, old);
  ::DeleteDC(source);
}

// Pixels of the image's top-left colour become white in the mask and black in the image.
HBITMAP MakeMask(HBITMAP image) {
  BITMAP info;
  if (image == nullptr || ::GetObjectW(image, sizeof(info), &info) == 0) return nullptr;
  // At one bit per pixel, a copy from a colour image turns pixels of the source's background
  // colour white and others black; that is why the background colour is set from the corner pixel
  // first.
  HBITMAP mask = ::CreateBitmap(info.bmWidth, info.bmHeight, 1, 1, nullptr);
  HDC screen = ::GetDC(nullptr);
  HDC image_dc = ::CreateCompatibleDC(screen), mask_dc = ::CreateCompatibleDC(screen);
  HGDIOBJ old_image = ::SelectObject(image_dc, image), old_mask = ::SelectObject(mask_dc, mask);
  ::SetBkColor(image_dc, ::GetPixel(image_dc, 0, 0));
  ::BitBlt(mask_dc, 0, 0, info.bmWidth, info.bmHeight, image_dc, 0, 0, SRCCOPY);
  ::SetTextColor(image_dc, RGB(255, 255, 255));
  ::SetBkColor(image_dc, RGB(0, 0, 0));
  ::BitBlt(image_dc, 0, 0, info.bmWidth, info.bmHeight, mask_dc, 0, 0, SRCAND);
  ::SelectObject(image_dc, old_image);
  ::SelectObject(mask_dc, old_mask);
  ::DeleteDC(image_dc);
  ::DeleteDC(mask_dc);
  ::ReleaseDC(nullptr, screen);
  // The caller owns the mask. The image was changed in place: its background is now black, so that
  // OR-ing it onto a row leaves the row's colour there.
  return mask;
}

// The list view hands over the two items' lParam values, which are the addresses of their records.
// The direction comes from the shared state, so that must be set before the sort starts.
int CALLBACK CompareForSort(LPARAM a, LPARAM b, LPARAM column) {
  return CompareRowsByColumn(*reinterpret_cast<ListRow*>(a), *reinterpret_cast<ListRow*>(b),
                             int(column), sort_direction_state);
}

}  // namespace

// A row without a cell in this column counts as empty text and comes first when ascending. Cells
// compare as text, progress cells too, so "10" sorts before "9".
int CompareRowsByColumn(const ListRow& a, const ListRow& b, int column, int direction) {
  static const std::wstring empty;
  const auto text = [&](const ListRow& row) -> const std::wstring& {
    return column >= 0 && size_t(column) < row.cells.size() ? row.cells[size_t(column)].text : empty;
  };
  const std::wstring &x = text(a), &y = text(b);
  // Code-unit order, whatever the width of wchar_t.
  const int order = std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end()) ? -1
                    : std::lexicographical_compare(y.begin(), y.end(), x.begin(), x.end()) ? 1
                                                                                           : 0;
  return direction < 0 ? -order : order;
}

// Gives 0 to 1. The bounds may come in either order: 0 and 200, or 200 and 0, with the value 50
// both give 0.25, and a value of 300 is held at 200 and gives 1. Equal bounds give 0, which also
// keeps the division from a zero divisor.
double ProgressRatio(unsigned minimum, unsigned maximum, unsigned value) {
  if (minimum == maximum) return 0;
  const unsigned lo = std::min(minimum, maximum), hi = std::max(minimum, maximum);
  value = std::clamp(value, lo, hi);
  return double(value - lo) / double(hi - lo);
}

// ---------------------------------------------------------------------------------------------

CHeaderCtrlEx::CHeaderCtrlEx() : font_(GetFontByFlags(0)) {}

CHeaderCtrlEx::~CHeaderCtrlEx() {
  // The handle is null when the header was destroyed first, as SubclassProc clears it then.
  if (hwnd_ != nullptr) ::RemoveWindowSubclass(hwnd_, &SubclassProc, 0);
}

// The header keeps this object's address, so the object must stay where it is while attached. The
// handle is stored only once the subclass is in place.
bool CHeaderCtrlEx::Attach(HWND header) {
  if (header == nullptr || !::SetWindowSubclass(header, &SubclassProc, 0,
                                                reinterpret_cast<DWORD_PTR>(this))) {
    return false;
  }
  hwnd_ = header;
  return true;
}

LRESULT CALLBACK CHeaderCtrlEx::SubclassProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam,
                                             UINT_PTR, DWORD_PTR data) {
  auto* self = reinterpret_cast<CHeaderCtrlEx*>(data);
  LRESULT result = 0;
  // The header's last message: the subclass comes off and the handle is cleared, so that the
  // destructor does not touch a window that is gone.
  if (msg == WM_NCDESTROY) {
    ::RemoveWindowSubclass(hwnd, &SubclassProc, 0);
    self->hwnd_ = nullptr;
    return ::DefSubclassProc(hwnd, msg, wparam, lparam);
  }
  if (self->ProcessWindowMessage(hwnd, msg, wparam, lparam, result)) return result;
  return ::DefSubclassProc(hwnd, msg, wparam, lparam);
}

BOOL CHeaderCtrlEx::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam,
                                         LRESULT& result, DWORD map_id) {
  if (map_id != 0) return FALSE;
  switch (msg) {
    case HDM_LAYOUT: {
      // The header works out its position first and only its height is replaced. The same number
      // goes into the top of the area left for the rows: with 25 the header is 25 high and the
      // rows start at 25.
      result = ::DefSubclassProc(hwnd, msg, wparam, lparam);
      auto* layout = reinterpret_cast<HDLAYOUT*>(lparam);
      if (height_override >= 0 && layout != nullptr) {
        layout->pwpos->cy = height_override;
        layout->prc->top = height_override;
      }
      return TRUE;
    }
    case WM_ERASEBKGND:
      // Paint fills the whole client area, so erasing it first would only flicker.
      result = 0;
      return TRUE;
    case WM_PAINT:
      Paint();
      result = 0;
      return TRUE;
    default:
      return FALSE;
  }
}

void CHeaderCtrlEx::Paint() {
  PAINTSTRUCT paint;
  HDC dc = ::BeginPaint(hwnd_, &paint);
  RECT client;
  ::GetClientRect(hwnd_, &client);
  ::SetBkColor(dc, kHeaderBackground);
  ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &client, nullptr, 0, nullptr);
  HGDIOBJ old_font = ::SelectObject(dc, font_);
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, RGB(255, 255, 255));
  const int count = int(::SendMessageW(hwnd_, HDM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    RECT rect;
    if (!::SendMessageW(hwnd_, HDM_GETITEMRECT, WPARAM(i), reinterpret_cast<LPARAM>(&rect))) continue;
    rect.left += 2;
    rect.right -= 2;
    // Zeroed, so that a title that cannot be read draws as empty text. Longer titles are cut to
    // fit the buffer.
    wchar_t text[256] = {};
    HDITEMW item = {};
    item.mask = HDI_TEXT | HDI_FORMAT;
    item.pszText = text;
    item.cchTextMax = 256;
    ::SendMessageW(hwnd_, HDM_GETITEMW, WPARAM(i), reinterpret_cast<LPARAM>(&item));
    UINT format = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;
    if (item.fmt & HDF_CENTER) format |= DT_CENTER;
    else if (item.fmt & HDF_RIGHT) format |= DT_RIGHT;
    ::DrawTextW(dc, text, -1, &rect, format);
  }
  ::SelectObject(dc, old_font);
  ::EndPaint(hwnd_, &paint);
}

// ---------------------------------------------------------------------------------------------

CListViewCtrlEx::CListViewCtrlEx(bool shredder_build)
    : shredder_build_(shredder_build),
      link_font_(GetFontByFlags(2)),
      row_font_(GetFontByFlags(0)),
      check_image_(GetBitmap(kCheckBitmap)),
      exclusive_image_(GetBitmap(kExclusiveBitmap)),
      icon_a_(GetBitmap(kIconABitmap)),
      icon_b_(GetBitmap(kIconBBitmap)) {
  // The mask belongs to this object and is deleted in the destructor, unlike the pictures from
  // GetBitmap.
  exclusive_mask_ = MakeMask(exclusive_image_);
}

CListViewCtrlEx::~CListViewCtrlEx() {
  // The window goes first, while owned_ is still there for the notifications and the final message
  // that its end may bring.
  if (hwnd() != nullptr) ::DestroyWindow(hwnd());
  FreeRecords();
  if (exclusive_mask_ != nullptr) ::DeleteObject(exclusive_mask_);
}

void CListViewCtrlEx::FreeRecords() {
  // Rows still in the list view when its window is gone.
  for (ListRow* row : owned_) delete row;
  // Emptied because it can run twice, from OnFinalMessage and from the destructor; the second run
  // then finds nothing to delete.
  owned_.clear();
}

int CListViewCtrlEx::sort_column() { return sort_column_state; }
int CListViewCtrlEx::sort_direction() { return sort_direction_state; }

HWND CListViewCtrlEx::CreateListWindow(HWND parent, const RECT* rect, UINT id) {
  if (!RegisterListClass()) return nullptr;
  // Owner drawing brings one WM_DRAWITEM per row, and DrawRow then paints the row with its cells.
  HWND list = CreateBoundWindow(kListClass, parent, rect, nullptr,
                                WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN |
                                    LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS |
                                    LVS_OWNERDRAWFIXED,
                                WS_EX_CONTROLPARENT, id);
  if (list == nullptr) return nullptr;
  // The present styles are read first and kept. The checkbox style makes the list view hold each
  // row's check as a state image, which GetCheckState reads, while the square that is seen comes
  // from DrawRow.
  const LRESULT extended = ::SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
  ::SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                 extended | LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
  HWND header = reinterpret_cast<HWND>(::SendMessageW(list, LVM_GETHEADER, 0, 0));
  // A header that cannot be subclassed keeps its usual look; the list is still created.
  if (header_.Attach(header)) {
    header_.height_override = 25;
    const LONG_PTR style = ::GetWindowLongPtrW(header, GWL_STYLE);
    if (style & HDS_FULLDRAG) ::SetWindowLongPtrW(header, GWL_STYLE, style & ~LONG_PTR(HDS_FULLDRAG));
  }
  ::SendMessageW(list, LVM_SETBKCOLOR, 0, kListBackground);
  return list;
}

int CListViewCtrlEx::RowCount() const {
  return hwnd() != nullptr ? int(::SendMessageW(hwnd(), LVM_GETITEMCOUNT, 0, 0)) : 0;
}

int CListViewCtrlEx::AppendRow(const std::wstring& text) {
  if (hwnd() == nullptr) return -1;
  auto* row = new ListRow;
  ListCell first;
  first.text = text;
  row->cells.push_back(std::move(first));
  LVITEMW item = {};
  item.mask = LVIF_PARAM | LVIF_TEXT;
  item.iItem = RowCount();
  // The item's own text stays empty: the real text is in the record, where DrawRow, the sort and
  // the hit test look for it.
  item.pszText = const_cast<wchar_t*>(L"");
  item.lParam = reinterpret_cast<LPARAM>(row);
  // OnNotify refuses changes of the state image unless this is set, and inserting a row may bring
  // one.
  setting_check_ = true;
  const int index = int(::SendMessageW(hwnd(), LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  setting_check_ = false;
  // The record is not in owned_ yet, so nothing else would delete it.
  if (index < 0) {
    delete row;
    return -1;
  }
  // From here on GetRowData finds the record, and deleting the item frees it.
  owned_.insert(row);
  SetRowCheck(index, false);
  return index;
}

// Returns the number of cells after the addition, not the new cell's index: the first call after
// AppendRow gives 2. Outside the shredder build the cell starts as "Unknown", whatever text is
// passed.
int CListViewCtrlEx::AppendCell(int row, const std::wstring& text) {
  ListRow* record = GetRowData(row);
  if (record == nullptr) return -1;
  ListCell cell;
  cell.text = shredder_build_ ? text : L"Unknown";
  record->cells.push_back(std::move(cell));
  return int(record->cells.size());
}

ListRow* CListViewCtrlEx::GetRowData(int row) const {
  if (row < 0 || row >= RowCount()) return nullptr;
  LVITEMW item = {};
  item.mask = LVIF_PARAM;
  item.iItem = row;
  if (!::SendMessageW(hwnd(), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return nullptr;
  auto* record = reinterpret_cast<ListRow*>(item.lParam);
  // The address is looked up before anyone follows it, so an item whose record is not owned here
  // yields null. The pointer is good until its row is deleted.
  return owned_.count(record) ? record : nullptr;
}

// Writes to exclusive only for a row with that flag, so the caller has to set it to 0 beforehand.
// A row without a check counts as unchecked.
int CListViewCtrlEx::GetCheckState(int row, int* exclusive) const {
  const ListRow* record = GetRowData(row);
  if (record == nullptr || !(record->flags & (LISTROW_CHECKBOX | LISTROW_EXCLUSIVE))) return 0;
  if ((record->flags & LISTROW_EXCLUSIVE) && exclusive != nullptr) *exclusive = 1;
  const UINT state = UINT(::SendMessageW(hwnd(), LVM_GETITEMSTATE, WPARAM(row), LVIS_STATEIMAGEMASK));
  // The state image's number sits above the low 12 bits: 0x1000 is image 1, unchecked, and gives
  // 0; 0x2000 is image 2, checked, and gives 1. No image at all gives 0 as well.
  const int image = int(state >> 12);
  return image > 0 ? image - 1 : 0;
}

void CListViewCtrlEx::SetRowCheck(int row, bool checked) {
  LVITEMW item = {};
  item.stateMask = LVIS_STATEIMAGEMASK;
  item.state = INDEXTOSTATEIMAGEMASK(checked ? 2 : 1);
  // Held only around the send, which returns after the change is made, so OnNotify lets just this
  // change through.
  setting_check_ = true;
  ::SendMessageW(hwnd(), LVM_SETITEMSTATE, WPARAM(row), reinterpret_cast<LPARAM>(&item));
  setting_check_ = false;
}

// The record is freed in OnNotify when the list view reports the deletion. Later rows move up by
// one, so a caller that removes several should go from the last to the first.
bool CListViewCtrlEx::DeleteRow(int row) {
  if (row < 0 || row >= RowCount()) return false;
  return ::SendMessageW(hwnd(), LVM_DELETEITEM, WPARAM(row), 0) != 0;
}

void CListViewCtrlEx::DeleteAllRows() {
  if (hwnd() != nullptr) ::SendMessageW(hwnd(), LVM_DELETEALLITEMS, 0, 0);
}

// The widest extent DrawRow has noted for the column, or 0 while none of its cells has been drawn
// with one.
int CListViewCtrlEx::DrawnWidth(int column) const {
  const auto found = widths_.find(column);
  return found != widths_.end() ? found->second : 0;
}

void CListViewCtrlEx::InsertColumn(int index, const std::wstring& title, int format, int width) {
  // The column structure wants a writable pointer, hence the copy.
  std::wstring text = title;
  LVCOLUMNW column = {};
  column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
  column.fmt = format;
  column.cx = width;
  column.pszText = text.data();
  ::SendMessageW(hwnd(), LVM_INSERTCOLUMNW, WPARAM(index), reinterpret_cast<LPARAM>(&column));
}

// Measures in the font that DrawRow uses and adds the margins it takes off: text 40 pixels wide
// needs 45. Without a device context the answer is 0.
int CListViewCtrlEx::CellWidthFor(const std::wstring& text) const {
  HDC dc = ::GetDC(hwnd());
  if (dc == nullptr) return 0;
  HGDIOBJ old = ::SelectObject(dc, row_font_);
  RECT box = {};
  ::DrawTextW(dc, text.c_str(), int(text.size()), &box, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  ::SelectObject(dc, old);
  ::ReleaseDC(hwnd(), dc);
  return box.right - box.left + kCellMargins;
}

void CListViewCtrlEx::RedrawCell(int row, int column) {
  RECT rect = {};
  // The rectangle carries the question in: top is the column and left the part wanted. The reply
  // overwrites both, so they are set anew before each such query.
  rect.top = column;
  rect.left = LVIR_LABEL;
  if (::SendMessageW(hwnd(), LVM_GETSUBITEMRECT, WPARAM(row), reinterpret_cast<LPARAM>(&rect))) {
    ::InvalidateRect(hwnd(), &rect, TRUE);
  }
}

// Posted, not sent: the receiver acts after the current handler is done and may then delete rows.
// By that time a row index in the message can be out of date.
void CListViewCtrlEx::Post(UINT msg, WPARAM wparam, LPARAM lparam) const {
  HWND target = notify_window != nullptr ? notify_window : ::GetParent(hwnd());
  ::PostMessageW(target, msg, wparam, lparam);
}

LRESULT CListViewCtrlEx::CallListView(UINT msg, WPARAM wparam, LPARAM lparam) {
  return ::CallWindowProcW(list_view_procedure, hwnd(), msg, wparam, lparam);
}

void CListViewCtrlEx::OnFinalMessage(HWND) { FreeRecords(); }

LRESULT CListViewCtrlEx::WindowProc(UINT msg, WPARAM wparam, LPARAM lparam) {
  using kvw::kReflectedBase;
  switch (msg) {
    case WM_PAINT:
      // This paints the whole window itself, so the list view must not get the message as well.
      if (!shredder_build_ && RowCount() == 0) {
        PaintEmptyList();
        return 0;
      }
      // Has to come before the list view begins painting, as the update region then becomes the
      // clip.
      if (shredder_build_) WidenUpdateToOverhang();
      break;
    case WM_VSCROLL:
    case WM_MOUSEWHEEL:
      if (shredder_build_) ::InvalidateRect(hwnd(), nullptr, TRUE);
      break;
    case WM_MOUSEMOVE: {
      LVHITTESTINFO hit = {};
      hit.pt = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      ::SendMessageW(hwnd(), LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
      // Told only when the row changes. Off the rows the index is -1, so the receiver should read
      // the WPARAM back as an int.
      if (hit.iItem != hot_row_) {
        hot_row_ = hit.iItem;
        Post(WM_LISTVIEW_HOT_ROW, WPARAM(hot_row_), 0);
      }
      break;
    }
    case WM_SETCURSOR: {
      POINT point;
      ::GetCursorPos(&point);
      ::ScreenToClient(hwnd(), &point);
      LVHITTESTINFO hit = {};
      hit.pt = point;
      ::SendMessageW(hwnd(), LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
      ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(IsPointOnLink(hit.iItem, point, hit.iSubItem) ? 32649 : 32512)));
      // TRUE ends the handling here; passing it on could put the default cursor back.
      return TRUE;
    }
    case WM_NOTIFY:
    case kReflectedBase + WM_NOTIFY: {
      LRESULT result = 0;
      if (OnNotify(reinterpret_cast<NMHDR*>(lparam), result)) return result;
      // A reflected notification came from the list view itself and gets the default answer. One
      // from its header goes on to the list view, which needs it to follow its columns.
      if (msg == kReflectedBase + WM_NOTIFY) return ::DefWindowProcW(hwnd(), WM_NOTIFY, wparam, lparam);
      break;
    }
    case kReflectedBase + WM_MEASUREITEM: {
      auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lparam);
      // 0 keeps the list view's own height. The question comes while the window is being created,
      // so a height should be set before that.
      if (row_height_ != 0) measure->itemHeight = UINT(row_height_);
      return TRUE;
    }
    case kReflectedBase + WM_DRAWITEM:
      DrawRow(*reinterpret_cast<DRAWITEMSTRUCT*>(lparam));
      return TRUE;
    case kReflectedBase + WM_COMPAREITEM:
      return 0;
    case kReflectedBase + WM_DELETEITEM:
      return TRUE;
    default:
      // Other reflected messages get the default treatment under their plain number, as the list
      // view does not know the shifted one.
      if (msg >= kReflectedBase && msg < kReflectedBase + WM_USER) {
        return ::DefWindowProcW(hwnd(), msg - kReflectedBase, wparam, lparam);
      }
      break;
  }
  return CallListView(msg, wparam, lparam);
}

// True means that the notification is dealt with and result is the reply; false leaves it to the
// caller. The sender is compared because the header's notifications arrive here too.
bool CListViewCtrlEx::OnNotify(NMHDR* header, LRESULT& result) {
  result = 0;
  switch (header->code) {
    case NM_CLICK:
      if (header->hwndFrom != hwnd()) return false;
      OnClick(*reinterpret_cast<NMITEMACTIVATE*>(header));
      return true;
    case LVN_COLUMNCLICK:
      if (header->hwndFrom != hwnd()) return false;
      OnColumnClick(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem);
      return true;
    case LVN_ITEMCHANGING: {
      // The list view's own check toggling (a click on its state image, the space key) would
      // toggle a row a second time: only the control changes checks.
      const auto* change = reinterpret_cast<NMLISTVIEW*>(header);
      // Going from 0x1000 to 0x2000 differs within the state image bits and is refused by
      // answering TRUE; a mere change of selection or focus differs only in lower bits and passes.
      if (header->hwndFrom == hwnd() && (change->uChanged & LVIF_STATE) &&
          ((change->uNewState ^ change->uOldState) & LVIS_STATEIMAGEMASK) && !setting_check_) {
        result = TRUE;
        return true;
      }
      return false;
    }
    case LVN_DELETEITEM: {
      if (header->hwndFrom != hwnd()) return false;
      auto* record = reinterpret_cast<ListRow*>(reinterpret_cast<NMLISTVIEW*>(header)->lParam);
      // Taken out of the set first, so a record is deleted once and an unknown address is ignored.
      if (owned_.erase(record) != 0) delete record;
      return true;
    }
    case HDN_DIVIDERDBLCLICKW: {
      // Fits the column to the noted width. The list view's own fitting would measure the items'
      // empty text, so it is left to act only for columns with no width noted.
      const int column = reinterpret_cast<NMHEADERW*>(header)->iItem;
      const auto found = widths_.find(column);
      if (found == widths_.end()) return false;
      ::SendMessageW(hwnd(), LVM_SETCOLUMNWIDTH, WPARAM(column), LPARAM(found->second & 0xFFFF));
      ::InvalidateRect(hwnd(), nullptr, TRUE);
      return true;
    }
    case HDN_TRACKW:
      return true;
    // The cells' ellipses and progress bars depend on the column width, so the rows are drawn
    // again once the drag ends.
    case HDN_ENDTRACKW:
      ::InvalidateRect(hwnd(), nullptr, TRUE);
      return true;
    default:
      return false;
  }
}

// A flag of 0 takes in every row but the excepted one; otherwise only rows with that flag are
// unchecked.
void CListViewCtrlEx::UncheckRowsWith(DWORD flag, int except) {
  const int count = RowCount();
  for (int i = 0; i < count; ++i) {
    const ListRow* record = GetRowData(i);
    if (i != except && record != nullptr && (flag == 0 || (record->flags & flag))) SetRowCheck(i, false);
  }
}

void CListViewCtrlEx::OnClick(const NMITEMACTIVATE& click) {
  const int row = click.iItem;
  const ListRow* record = GetRowData(row);
  if (record == nullptr) return;
  // Links come first: a click on one never changes the row's check.
  if (IsPointOnLink(row, click.ptAction, click.iSubItem)) {
    Post(WM_LISTVIEW_LINK_CLICK, WPARAM(row), LPARAM(click.iSubItem));
    return;
  }
  if (!(record->flags & (LISTROW_CHECKBOX | LISTROW_EXCLUSIVE))) return;
  RECT bounds = {};
  bounds.left = LVIR_BOUNDS;
  ::SendMessageW(hwnd(), LVM_GETITEMRECT, WPARAM(row), reinterpret_cast<LPARAM>(&bounds));
  const bool checked = GetCheckState(row) != 0;
  // An exclusive row toggles wherever it is clicked outside a link, and checking it clears the
  // other rows. Only the branch for ordinary check rows posts a message about the change.
  if (record->flags & LISTROW_EXCLUSIVE) {
    if (!checked) UncheckRowsWith(0, row);
    SetRowCheck(row, !checked);
  } else {
    // Same square as in DrawRow. For a row 25 high at y 100 it starts at 100 + (25 - 13) / 2 =
    // 106, so y 106 to 118 counts, and x from 6 to 18 past the row's left edge.
    const int top = bounds.top + (bounds.bottom - bounds.top - kFrame) / 2;
    const POINT p = click.ptAction;
    if (p.x < bounds.left + kCheckLeft || p.x >= bounds.left + kCheckLeft + kFrame || p.y < top ||
        p.y >= top + kFrame) {
      return;
    }
    // Checking an ordinary row clears the exclusive ones, so clicks do not leave both kinds
    // checked together.
    if (!checked) UncheckRowsWith(LISTROW_EXCLUSIVE, row);
    SetRowCheck(row, !checked);
    Post(WM_LISTVIEW_CHECK_CHANGED, WPARAM(row), LPARAM(GetCheckState(row)));
  }
  if (shredder_build_) bounds.right += kShredderOverhang;
  ::InvalidateRect(hwnd(), &bounds, TRUE);
}

void CListViewCtrlEx::OnColumnClick(int column) {
  // The same column again turns the order round, another one starts ascending: from the initial
  // state, clicks on 0, 2 and 2 give -1, 1 and -1.
  sort_direction_state = column == sort_column_state ? -sort_direction_state : 1;
  sort_column_state = column;
  ::SendMessageW(hwnd(), LVM_SORTITEMS, WPARAM(column), reinterpret_cast<LPARAM>(&CompareForSort));
}

// True only over the text itself, not the rest of the cell: the cell's rectangle is narrowed to
// the text measured in the link font. A point off the rows or on another kind of cell is turned
// away before measuring.
bool CListViewCtrlEx::IsPointOnLink(int row, POINT point, int column) const {
  const ListRow* record = GetRowData(row);
  if (record == nullptr || column < 0 || size_t(column) >= record->cells.size() ||
      record->cells[size_t(column)].kind != CELL_LINK) {
    return false;
  }
  RECT rect = {};
  rect.top = column;
  rect.left = LVIR_LABEL;
  ::SendMessageW(hwnd(), LVM_GETSUBITEMRECT, WPARAM(row), reinterpret_cast<LPARAM>(&rect));
  rect.left += 2;
  HDC dc = ::GetDC(hwnd());
  if (dc == nullptr) return false;
  HGDIOBJ old = ::SelectObject(dc, link_font_);
  const std::wstring& text = record->cells[size_t(column)].text;
  ::DrawTextW(dc, text.c_str(), int(text.size()), &rect,
              DT_CALCRECT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  ::SelectObject(dc, old);
  ::ReleaseDC(hwnd(), dc);
  return ::PtInRect(&rect, point) != 0;
}

void CListViewCtrlEx::WidenUpdateToOverhang() {
  RECT update;
  if (!::GetUpdateRect(hwnd(), &update, FALSE)) return;
  RECT client;
  ::GetClientRect(hwnd(), &client);
  // Erased too: where a row was removed, its fill and separator must not stay behind.
  const RECT strip = {update.right, update.top, std::min<LONG>(update.right + kShredderOverhang, client.right),
                      update.bottom};
  // With the update ending at x 400 and a client area 500 wide, the strip runs from 400 to 500,
  // not 550. An update that already reaches the right edge adds nothing.
  if (strip.left < strip.right) ::InvalidateRect(hwnd(), &strip, TRUE);
}

void CListViewCtrlEx::PaintEmptyList() {
  // Begin and end are needed even for an empty list: they validate the window, and without them
  // the paint message would keep coming.
  PAINTSTRUCT paint;
  HDC dc = ::BeginPaint(hwnd(), &paint);
  RECT client;
  ::GetClientRect(hwnd(), &client);
  HBRUSH brush = ::CreateSolidBrush(kListBackground);
  ::FillRect(dc, &client, brush);
  ::DeleteObject(brush);
  HGDIOBJ old = ::SelectObject(dc, row_font_);
  client.top += 50;
  ::DrawTextW(dc, empty_text.c_str(), int(empty_text.size()), &client, DT_CENTER | DT_SINGLELINE);
  ::SelectObject(dc, old);
  ::EndPaint(hwnd(), &paint);
}

// Paints from back to front: fill, check, icon, cells, separator. The device context is the list
// view's, so its font, pen, colour and mode are put back at the end.
void CListViewCtrlEx::DrawRow(const DRAWITEMSTRUCT& draw) {
  const int row = int(draw.itemID);
  const ListRow* record = GetRowData(row);
  if (record == nullptr) return;
  HDC dc = draw.hDC;
  RECT item = draw.rcItem;
  const int height = item.bottom - item.top;
  HGDIOBJ old_font = ::SelectObject(dc, row_font_);
  RECT fill = item;
  if (shredder_build_) fill.right += kShredderOverhang;
  HBRUSH brush = ::CreateSolidBrush((draw.itemState & ODS_SELECTED) ? kSelectedRow : record->background);
  ::FillRect(dc, &fill, brush);
  ::DeleteObject(brush);

  const bool has_check = (record->flags & (LISTROW_CHECKBOX | LISTROW_EXCLUSIVE)) != 0;
  // Once the row is scrolled 16 pixels or more to the left, its square is left out.
  if (has_check && item.left > -16) {
    const int frame_x = GetCheckState(row) != 0 ? 0 : kFrame;
    // Placed on the row's bounds, as the click test is: Wine's draw rectangle starts 2 pixels
    // further right, and the square must be where a click toggles it.
    RECT bounds = item;
    bounds.left = LVIR_BOUNDS;
    if (!::SendMessageW(hwnd(), LVM_GETITEMRECT, WPARAM(row), reinterpret_cast<LPARAM>(&bounds))) bounds = item;
    const int x = bounds.left + kCheckLeft, y = bounds.top + (height - kFrame) / 2;
    if (record->flags & LISTROW_CHECKBOX) {
      BlitFrame(dc, check_image_, frame_x, x, y, SRCCOPY);
    } else if (exclusive_mask_ != nullptr) {
      // The AND blackens the row where the picture has its shape and keeps the rest; the OR then
      // adds the picture, whose own background is black. The order cannot be swapped.
      BlitFrame(dc, exclusive_mask_, frame_x, x, y, SRCAND);
      BlitFrame(dc, exclusive_image_, frame_x, x, y, SRCPAINT);
    }
  }
  // With both flags set, icon A wins.
  HBITMAP icon = (record->flags & LISTROW_ICON_A) ? icon_a_ : (record->flags & LISTROW_ICON_B) ? icon_b_ : nullptr;
  if (icon != nullptr) {
    HDC source = ::CreateCompatibleDC(dc);
    HGDIOBJ old = ::SelectObject(source, icon);
    ::BitBlt(dc, item.left + 16, item.top + (height - 9) / 2 - 2, 16, 16, source, 0, 0, SRCCOPY);
    ::SelectObject(source, old);
    ::DeleteDC(source);
  }

  const COLORREF old_colour = ::GetTextColor(dc);
  const int old_mode = ::SetBkMode(dc, TRANSPARENT);
  for (size_t i = 0; i < record->cells.size(); ++i) {
    const ListCell& cell = record->cells[i];
    RECT rect = {};
    rect.top = int(i);
    rect.left = LVIR_LABEL;
    // The record may hold more cells than the list has columns; those are skipped.
    if (!::SendMessageW(hwnd(), LVM_GETSUBITEMRECT, WPARAM(row), reinterpret_cast<LPARAM>(&rect))) continue;
    int indent = 5;
    if (i == 0) {
      if (has_check) {
        indent = rect.left + 5;
      } else {
        // Without a check square the text moves left into its room: 19 is kCheckLeft plus kFrame.
        rect.left -= 19;
        indent = 10;
      }
    }
    rect.left += kCellLeftMargin;
    rect.right -= kCellRightMargin;
    if (cell.kind == CELL_LINK) {
      const std::wstring text = cell.text.substr(0, kMaxLinkText);
      Gdiplus::Graphics graphics(dc);
      DrawGdiText(&graphics, dc, text.c_str(), kLinkColour, 5, 0, rect, 9, 1, 0);
    } else if (cell.kind == CELL_PROGRESS) {
      if (rect.left > -16) DrawProgress(dc, rect, cell);
      // Leaves before the width is noted, so a column that holds only progress bars has none.
      continue;
    } else {
      ::SetTextColor(dc, cell.text_colour);
      ::DrawTextW(dc, cell.text.c_str(), int(cell.text.size()), &rect,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS |
                      (shredder_build_ ? DT_CENTER : 0));
    }
    // The indent makes up for the margins taken off above: a later column from x 100 to 200 is
    // drawn from 102 to 197, and 95 + 5 gives back 100.
    const int width = rect.right - rect.left + indent;
    if (width > 0) {
      int& widest = widths_[int(i)];
      // Only ever grows, so narrowing a column does not lose the width it had.
      widest = std::max(widest, width);
    }
  }
  // Drawn last, on the row's bottom pixel line, so that the fill does not cover it; it runs as far
  // as the fill does.
  HPEN pen = ::CreatePen(PS_SOLID, 1, record->separator);
  HGDIOBJ old_pen = ::SelectObject(dc, pen);
  ::MoveToEx(dc, item.left, item.bottom - 1, nullptr);
  ::LineTo(dc, fill.right, item.bottom - 1);
  ::SelectObject(dc, old_pen);
  ::DeleteObject(pen);
  ::SetBkMode(dc, old_mode);
  ::SetTextColor(dc, old_colour);
  ::SelectObject(dc, old_font);
}

void CListViewCtrlEx::DrawProgress(HDC dc, const RECT& rect, const ListCell& cell) {
  RECT frame = {rect.left + 5, 0, rect.right - 5, 0};
  // In a cell 25 high the frame starts (25 - 12) / 2 - 2 = 4 pixels down and ends at 19.
  frame.top = rect.top + (rect.bottom - rect.top - 12) / 2 - 2;
  frame.bottom = frame.top + 15;
  HPEN pen = ::CreatePen(PS_SOLID, 1, kProgressFrame);
  HGDIOBJ old_pen = ::SelectObject(dc, pen);
  ::RoundRect(dc, frame.left, frame.top, frame.right, frame.bottom, 2, 2);
  const double ratio = ProgressRatio(cell.progress_min, cell.progress_max, cell.progress_value);
  wchar_t text[16];
  // Cut, not rounded: two thirds shows as 66%, and 100% appears only when the maximum is reached.
  std::swprintf(text, 16, L"%d%%", int(ratio * 100));
  ::SetTextColor(dc, RGB(0, 0, 0));
  ::DrawTextW(dc, text, -1, &frame, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  RECT bar = frame;
  ::InflateRect(&bar, -2, -2);
  // A bar 96 pixels wide inside the frame is cut to 48 at a ratio of 0.5.
  bar.right = bar.left + int((bar.right - bar.left) * ratio);
  ::RoundRect(dc, bar.left, bar.top, bar.right, bar.bottom, 2, 2);
  HBRUSH brush = ::CreateSolidBrush(kProgressBar);
  ::FillRect(dc, &bar, brush);
  ::DeleteObject(brush);
  // The bar has covered part of the percentage, so the text is drawn again, clipped to the bar to
  // leave the rest as it was. The clip that was set before is saved and put back, or later cells
  // would be cut to this bar; if there was none, null removes it.
  HRGN previous = ::CreateRectRgn(0, 0, 0, 0);
  const bool had_clip = ::GetClipRgn(dc, previous) == 1;
  ::IntersectClipRect(dc, bar.left, bar.top, bar.right, bar.bottom);
  ::DrawTextW(dc, text, -1, &frame, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  ::SelectClipRgn(dc, had_clip ? previous : nullptr);
  ::DeleteObject(previous);
  ::SelectObject(dc, old_pen);
  ::DeleteObject(pen);
}
