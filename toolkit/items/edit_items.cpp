/*
 * Gives items a real edit window, created only when the item is placed, shown or clicked; the item
 * paints background and frame itself. Each field runs FieldProcedure, which finds its item through
 * a window property, lets the item look at the message and then passes it to the system's Edit
 * procedure. Changes in the field come back as reflected notifications and update the item's text.
 * The combo adds an arrow, a drop-down list and a tooltip, with current_index_ tying the records,
 * the list and the shown text together.
 */
#include "toolkit/items/edit_items.h"

#include <tinyxml.h>

#include <cstring>

#include "toolkit/items/item_repaint.h"
#include "toolkit/items/real_windows.h"
#include "toolkit/resources/color_parse.h"
#include "toolkit/style/font_pool.h"
#include "toolkit/window/app_module.h"
#include "toolkit/window/message_map.h"

namespace {

// The property leads from the field's window back to its item. It is set at WM_NCCREATE and
// removed before either of the two goes away.
constexpr wchar_t kItemProperty[] = L"WndX";
// These are COLORREF values, with blue in the high byte: 0xD1A04E is blue D1, green A0, red 4E.
constexpr COLORREF kEnabledBackground = 0xFFFFFF;
constexpr COLORREF kDisabledBackground = 0xF4F4F4;
constexpr COLORREF kFrameColour = 0xD1A04E;
constexpr COLORREF kHoverColour = 0xFFE485;
// Windows sends these notifications to a control's parent. Under the shifted numbers they arrive
// at the field itself, where they can't be mistaken for the plain messages.
constexpr UINT kReflectedCommand = kvw::kReflectedBase + WM_COMMAND;
constexpr UINT kReflectedColourEdit = kvw::kReflectedBase + WM_CTLCOLOREDIT;
constexpr UINT kReflectedColourStatic = kvw::kReflectedBase + WM_CTLCOLORSTATIC;
// EM_LIMITTEXT holds back only what the user enters; text set by the program may be longer.
constexpr int kFieldTextLimit = 100;
const LPCWSTR kIBeamCursor = MAKEINTRESOURCEW(32513);

// The system "Edit" procedure, which every field passes its messages on to.
WNDPROC edit_class_procedure = nullptr;

// Registers the superclass of "Edit" under the name once; false when "Edit" cannot be found.
bool RegisterFieldClass(const wchar_t* name, WNDPROC procedure) {
  WNDCLASSEXW existing = {};
  existing.cbSize = sizeof(existing);
  // Both conditions are needed: the class must exist, and the Edit procedure must be known, since
  // FieldProcedure calls it for each message it passes on.
  if (edit_class_procedure != nullptr &&
      ::GetClassInfoExW(kvw::Module().instance(), name, &existing)) {
    return true;
  }
  WNDCLASSEXW edit = {};
  edit.cbSize = sizeof(edit);
  if (!::GetClassInfoExW(nullptr, L"Edit", &edit) &&
      !::GetClassInfoExW(kvw::Module().instance(), L"Edit", &edit)) {
    return false;
  }
  // The procedure must be saved before the next line replaces it, or the field would have nothing
  // to pass its messages on to. The other members are kept as "Edit" has them, including the extra
  // window bytes its procedure relies on.
  edit_class_procedure = edit.lpfnWndProc;
  edit.lpfnWndProc = procedure;
  edit.hInstance = kvw::Module().instance();
  edit.lpszClassName = name;
  return ::RegisterClassExW(&edit) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// Positive amounts move every side inwards: 0, 0, 100, 20 shrunk by 2 all round gives 2, 2, 98,
// 18.
RECT Shrunk(const RECT& rect, int left, int top, int right, int bottom) {
  return RECT{rect.left + left, rect.top + top, rect.right - right, rect.bottom - bottom};
}

void FillColour(HDC dc, const RECT& rect, COLORREF colour) {
  HBRUSH brush = ::CreateSolidBrush(colour);
  ::FillRect(dc, &rect, brush);
  ::DeleteObject(brush);
}

std::wstring WindowText(HWND window) {
  // The extra character leaves room for the terminating null. The text is then cut to the count
  // really copied, which can be less than the length announced.
  std::wstring text(size_t(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(size_t(::GetWindowTextW(window, text.data(), int(text.size()))));
  return text;
}

}  // namespace

CBkEditFieldItem::~CBkEditFieldItem() {
  if (edit_window_ != nullptr && ::IsWindow(edit_window_)) {
    // Detached first: the field's last messages go to the Edit procedure alone.
    ::RemovePropW(edit_window_, kItemProperty);
    ::DestroyWindow(edit_window_);
  }
  // With the property gone, WM_NCDESTROY no longer finds the item and doesn't free the brush, so
  // that is done here. It also can't call the virtual OnFieldDestroyed on an object that is being
  // destroyed.
  if (colour_brush_ != nullptr) ::DeleteObject(colour_brush_);
  if (normal_pen_ != nullptr) ::DeleteObject(normal_pen_);
  if (hover_pen_ != nullptr) ::DeleteObject(hover_pen_);
}

HRESULT CBkEditFieldItem::ApplyAttribute(const std::string& name, const std::string& value,
                                         bool loading) {
  const HRESULT base = CBkWindow::ApplyAttribute(name, value, loading);
  if (SUCCEEDED(base)) return base;
  // The field window takes both values when it is created; a later change doesn't reach a field
  // that already exists.
  if (name == "defaultfont") default_font_ = WORD(ParseHex(value, -1));
  else if (name == "password") password_ = ParseDecimal(value);
  else return E_FAIL;
  return S_OK;
}

void CBkEditFieldItem::CreateField() {
  // Callers may call this at any time, since it does nothing when a field exists, when there is no
  // container window or when the derived class refuses one. They must still test edit_window_
  // afterwards, because it can stay null.
  if (edit_window_ != nullptr || container_window() == nullptr || !FieldAllowed()) return;
  if (!RegisterFieldClass(FieldClassName(), &FieldProcedure)) return;
  const RECT place = FieldRect();
  DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOVSCROLL | ES_AUTOHSCROLL;
  if (password_ != 0) style |= ES_PASSWORD;
  // The last argument hands the item to FieldProcedure, which stores it and sets edit_window_ at
  // WM_NCCREATE, before this call returns. That is why the result is not assigned to the member
  // here.
  HWND field = ::CreateWindowExW(0, FieldClassName(), L"", style, place.left, place.top,
                                 place.right - place.left, place.bottom - place.top,
                                 container_window(), reinterpret_cast<HMENU>(INT_PTR(id())),
                                 kvw::Module().instance(), this);
  if (field == nullptr) return;
  ::SendMessageW(field, WM_SETFONT, reinterpret_cast<WPARAM>(GetFontByFlags(default_font_)), TRUE);
  ::SendMessageW(field, EM_LIMITTEXT, kFieldTextLimit, 0);
  if (password_ != 0) ::SendMessageW(field, EM_SETPASSWORDCHAR, password_char_, 0);
  ::SetWindowTextW(field, inner_text_.c_str());
  ::SendMessageW(field, EM_SETMODIFY, FALSE, 0);
  ::SendMessageW(field, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
  ::EnableWindow(field, enabled());
  ::SendMessageW(field, EM_SETREADONLY, FieldReadOnly(), 0);
  ::ShowWindow(field, SW_SHOWNOACTIVATE);
  // The hook runs last, so a derived class finds the field with its font, text and enabled state
  // already set.
  AfterFieldCreated();
}

void CBkEditFieldItem::SelectAllFieldText() {
  if (edit_window_ == nullptr) return;
  const int length = ::GetWindowTextLengthW(edit_window_);
  ::SendMessageW(edit_window_, EM_SETSEL, 0, length != 0 ? length : 1);
}

void CBkEditFieldItem::FillBackground(HDC dc) {
  FillColour(dc, rect_, enabled() ? kEnabledBackground : kDisabledBackground);
}

void CBkEditFieldItem::DrawFrame(HDC dc) {
  // Both pens are made at the first paint and kept until the item dies. PS_INSIDEFRAME keeps the
  // 2-wide hover line within rect_, so it doesn't spill outside the item.
  if (normal_pen_ == nullptr) normal_pen_ = ::CreatePen(PS_INSIDEFRAME, 1, kFrameColour);
  if (hover_pen_ == nullptr) hover_pen_ = ::CreatePen(PS_INSIDEFRAME, 2, kHoverColour);
  HGDIOBJ pen = ::SelectObject(dc, hover_ ? hover_pen_ : normal_pen_);
  // The hollow brush leaves the inside of the rectangle untouched, which lets the frame be drawn
  // over a finished background and text.
  HGDIOBJ brush = ::SelectObject(dc, ::GetStockObject(HOLLOW_BRUSH));
  ::Rectangle(dc, rect_.left, rect_.top, rect_.right, rect_.bottom);
  ::SelectObject(dc, brush);
  ::SelectObject(dc, pen);
}

void CBkEditFieldItem::OnPlaced(const WINDOWPOS& position) {
  // The old rectangle is copied because the next call overwrites rect_. If the place is the same,
  // the field is neither created nor moved.
  const RECT before = rect_;
  OnItemWindowPosChanged(position);
  if (::EqualRect(&before, &rect_)) return;
  if (edit_window_ == nullptr && enabled()) CreateField();
  if (edit_window_ != nullptr) PlaceRealWindow(this, edit_window_, FieldRect());
}

void CBkEditFieldItem::OnShown(bool show) {
  SetVisible(show);
  // Under a hidden ancestor only the item's own state changes and the field is left alone. Hiding
  // has no such test and goes through.
  if (show && !AncestorItemsVisible(this)) return;
  if (edit_window_ == nullptr && enabled()) CreateField();
  if (edit_window_ == nullptr) return;
  // FieldRect is in the container's client coordinates and GetWindowRect answers in screen
  // coordinates. Both corners are converted before the two are compared, so the window is moved
  // only when its place really differs.
  const RECT place = FieldRect();
  RECT now;
  ::GetWindowRect(edit_window_, &now);
  ::MapWindowPoints(HWND_DESKTOP, container_window(), reinterpret_cast<POINT*>(&now), 2);
  if (!::EqualRect(&now, &place)) {
    ::SetWindowPos(edit_window_, nullptr, place.left, place.top, place.right - place.left,
                   place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ::ShowWindow(edit_window_, show ? SW_SHOW : SW_HIDE);
}

bool CBkEditFieldItem::HandleItemMessage(UINT msg, WPARAM wparam, LPARAM lparam,
                                         LRESULT& result) {
  switch (msg) {
    case WM_WINDOWPOSCHANGED:
      OnPlaced(*reinterpret_cast<const WINDOWPOS*>(lparam));
      return true;
    case WM_SHOWWINDOW:
      OnShown(wparam != 0);
      return true;
    default:
      return CBkWindow::HandleItemMessage(msg, wparam, lparam, result);
  }
}

// Sees each message before the Edit procedure does and can't stop it; only the two colour messages
// end with the item's own answer, the brush.
void CBkEditFieldItem::OnFieldMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_MOUSEMOVE: {
      hover_ = true;
      RequestItemRepaint(this);
      // Windows forgets a TME_LEAVE request once it has sent WM_MOUSELEAVE, so it is asked for
      // again with each move.
      TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE, edit_window_, 0};
      ::TrackMouseEvent(&track);
      break;
    }
    case WM_MOUSELEAVE:
      hover_ = false;
      RequestItemRepaint(this);
      break;
    case kReflectedCommand:
      if (HIWORD(wparam) == EN_CHANGE) {
        // The field is the source of the text while the user types, and the copy keeps the item's
        // own text, and its size if auto, in step.
        ReplaceText(WindowText(edit_window_));
        RequestItemRepaint(this);
      } else if (HIWORD(wparam) == EN_UPDATE) {
        ::InvalidateRect(edit_window_, nullptr, FALSE);
      }
      break;
    case kReflectedColourEdit:
    case kReflectedColourStatic: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      ::SetBkMode(dc, TRANSPARENT);
      ::SetTextColor(dc, RGB(0, 0, 0));
      // The brush is made at the first request and kept, because Windows paints with it after this
      // message has returned.
      if (colour_brush_ == nullptr) colour_brush_ = ::CreateSolidBrush(RGB(255, 255, 255));
      break;
    }
    default:
      (void)lparam;
      break;
  }
}

LRESULT CALLBACK CBkEditFieldItem::FieldProcedure(HWND window, UINT msg, WPARAM wparam,
                                                  LPARAM lparam) {
  CBkEditFieldItem* item = nullptr;
  // WM_NCCREATE carries the creation parameter, so the window and its item are tied together here.
  // A message that finds no property goes to the Edit procedure alone.
  if (msg == WM_NCCREATE) {
    item = static_cast<CBkEditFieldItem*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    if (item != nullptr) {
      ::SetPropW(window, kItemProperty, item);
      item->edit_window_ = window;
    }
  } else {
    item = static_cast<CBkEditFieldItem*>(::GetPropW(window, kItemProperty));
  }
  // This is the last message a window gets. The Edit procedure cleans up first, and then the item
  // lets go of the window. With edit_window_ null again, a later CreateField can build a new
  // field.
  if (msg == WM_NCDESTROY) {
    const LRESULT result = ::CallWindowProcW(edit_class_procedure, window, msg, wparam, lparam);
    if (item != nullptr) {
      ::RemovePropW(window, kItemProperty);
      item->edit_window_ = nullptr;
      if (item->colour_brush_ != nullptr) ::DeleteObject(item->colour_brush_);
      item->colour_brush_ = nullptr;
      item->OnFieldDestroyed();
    }
    return result;
  }
  if (item != nullptr) {
    // Exceptions cannot cross the system's callback frames.
    try {
      item->OnFieldMessage(msg, wparam, lparam);
    } catch (...) {
    }
    // The white brush paints the field's background.
    if ((msg == kReflectedColourEdit || msg == kReflectedColourStatic) &&
        item->colour_brush_ != nullptr) {
      // Returning here keeps the Edit procedure from answering the colour request in the brush's
      // place.
      return reinterpret_cast<LRESULT>(item->colour_brush_);
    }
  }
  return ::CallWindowProcW(edit_class_procedure, window, msg, wparam, lparam);
}

// --- edit ---

HRESULT CBkEdit::ApplyAttribute(const std::string& name, const std::string& value, bool loading) {
  const HRESULT base = CBkEditFieldItem::ApplyAttribute(name, value, loading);
  if (SUCCEEDED(base)) return base;
  if (name != "readonly") return E_FAIL;
  read_only_ = ParseDecimal(value);
  return S_OK;
}

RECT CBkEdit::FieldRect() const { return Shrunk(rect_, 2, 2, 2, 2); }

void CBkEdit::ApplyCursor() { ::SetCursor(::LoadCursorW(nullptr, hover_ ? kIBeamCursor : kArrowCursor)); }

bool CBkEdit::HandleItemMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  switch (msg) {
    case WM_PAINT: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      FillBackground(dc);
      // A password is drawn as a run of the password character, one for each character of the
      // text, so its length still shows.
      const std::wstring shown =
          password_ != 0 ? std::wstring(inner_text_.size(), password_char_) : inner_text_;
      RECT area = Shrunk(rect_, 2, 2, 2, 2);
      // The field gets the same font in CreateField, so the text looks alike whether the item or
      // the field draws it.
      HGDIOBJ font = ::SelectObject(dc, GetFontByFlags(default_font_));
      const int mode = ::SetBkMode(dc, TRANSPARENT);
      ::DrawTextW(dc, shown.c_str(), int(shown.size()), &area, DT_SINGLELINE | DT_VCENTER);
      ::SetBkMode(dc, mode);
      ::SelectObject(dc, font);
      DrawFrame(dc);
      return true;
    }
    case WM_MOUSEMOVE:
      if (enabled()) hover_ = true;
      return true;
    case WM_MOUSELEAVE:
      hover_ = false;
      return true;
    case WM_LBUTTONDOWN: {
      if (!enabled()) return true;
      // A click makes the field if there is none yet. Creation can be refused, and
      // SelectAllFieldText then does nothing.
      CreateField();
      clicked_ = true;
      if (::PtInRect(&rect_, PointFromLParam(lparam))) SelectAllFieldText();
      return true;
    }
    default:
      return CBkEditFieldItem::HandleItemMessage(msg, wparam, lparam, result);
  }
}

// --- combo ---

bool CbkCombo::LoadFromXml(const TiXmlElement* element) {
  const bool loaded = CBkEditFieldItem::LoadFromXml(element);
  // This has to follow the base class's load, which fills pos_. A position of "10,5,110,27" gives
  // rows 27 - 5 = 22 high.
  if (element != nullptr && std::strcmp(element->Value(), kTagName) == 0) {
    // The row height is the height written in "pos"; none gives 0, which the list replaces.
    list_.SetRowHeight(pos_.coords[3].value - pos_.coords[1].value);
    list_.SetColours(arrow_colour_, 0xDDDBDA, 0xF0EEEE, 0xFFF5E9);
  }
  return loaded;
}

// Each record goes in together with its row, so that row n stands for record n when the list
// reports a choice by index.
void CbkCombo::AddRecord(const std::wstring& shown, const std::wstring& value) {
  records_.emplace_back(shown, value);
  list_.AddRow(shown);
}

void CbkCombo::CreateListWindow() {
  if (container_window() == nullptr) return;
  // A popup is not clipped at the container's edges as a child would be, and the tool-window style
  // keeps it off the taskbar.
  list_.CreateList(container_window(), WS_POPUP | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
  list_.SetNotifyItem(handle());
  if (style_bits_ & kComboShowsTooltip) EnsureTooltip();
}

void CbkCombo::EnsureTooltip() {
  // Both the list's creation and the field's ask for the tooltip; the second request finds it and
  // returns.
  if (container_window() == nullptr || tooltip_.hwnd() != nullptr) return;
  tooltip_.CreateTip(container_window());
  tooltip_.SetAutoHide(true, 500);
}

// The third is rounded down before it is multiplied: a height of 22 gives 7, and so a width of 4 *
// 7 - 2 = 26. Paint uses the same third for the triangle and the separator, so these must change
// together.
int CbkCombo::ArrowWidth() const { return 4 * ((rect_.bottom - rect_.top) / 3) - 2; }

RECT CbkCombo::TextPart() const { return Shrunk(rect_, 0, 0, ArrowWidth(), 0); }

// The field fills the text part less 2 at the left, top and bottom, which leaves the item's frame
// visible around it.
RECT CbkCombo::FieldRect() const { return Shrunk(rect_, 2, 2, ArrowWidth(), 2); }

// The field takes the focus as soon as it exists, so typing goes straight to it.
void CbkCombo::AfterFieldCreated() {
  ::SetFocus(edit_window_);
  if (style_bits_ & kComboShowsTooltip) EnsureTooltip();
}

void CbkCombo::ApplyCursor() {
  POINT cursor;
  ::GetCursorPos(&cursor);
  ::ScreenToClient(container_window(), &cursor);
  // The cursor position had to be converted from screen to client coordinates first, since the
  // item's rectangles are in the latter.
  const RECT text = TextPart();
  const bool over_text = hover_ && ::PtInRect(&text, cursor);
  ::SetCursor(::LoadCursorW(nullptr, over_text ? kIBeamCursor : kArrowCursor));
}

void CbkCombo::Paint(HDC dc) {
  FillBackground(dc);
  const int h = rect_.bottom - rect_.top;
  // A height of 24 gives a = 8. The triangle then runs from right - 22 to right - 7 at top + 9,
  // with its tip at right - 15, top + 17.
  const int a = h / 3;
  // Without kComboHasField the item draws the text itself, stopping short of the triangle: at a
  // height of 24 the text area ends at right - 22.
  if (!(style_bits_ & kComboHasField)) {
    RECT area = {rect_.left + 4, rect_.top + 2, rect_.right - 2 - (h - 4), rect_.bottom - 2};
    HGDIOBJ font = ::SelectObject(dc, GetFontByFlags(default_font_));
    const int mode = ::SetBkMode(dc, TRANSPARENT);
    ::DrawTextW(dc, inner_text_.c_str(), int(inner_text_.size()), &area,
                DT_SINGLELINE | DT_VCENTER);
    ::SetBkMode(dc, mode);
    ::SelectObject(dc, font);
  }
  const COLORREF arrow = hover_ && over_arrow_ ? kHoverColour : arrow_colour_;
  // Polygon fills with the brush and outlines with the pen, so the arrow's colour goes into both.
  HBRUSH brush = ::CreateSolidBrush(arrow);
  HPEN pen = ::CreatePen(PS_SOLID, 1, arrow);
  HGDIOBJ old_brush = ::SelectObject(dc, brush);
  HGDIOBJ old_pen = ::SelectObject(dc, pen);
  const POINT triangle[] = {{rect_.right - 3 * a + 2, rect_.top + 1 + a},
                            {rect_.right - a + 1, rect_.top + 1 + a},
                            {rect_.right - 2 * a + 1, rect_.top + 1 + 2 * a}};
  ::Polygon(dc, triangle, 3);
  ::SelectObject(dc, old_pen);
  ::DeleteObject(pen);
  // The line stands at right less ArrowWidth(), where the text part ends. It keeps arrow_colour_
  // even while the arrow shows the hover colour.
  if (style_bits_ & kComboSeparator) {
    HPEN line = ::CreatePen(PS_SOLID, 1, arrow_colour_);
    old_pen = ::SelectObject(dc, line);
    ::MoveToEx(dc, rect_.right - 4 * a + 2, rect_.top, nullptr);
    ::LineTo(dc, rect_.right - 4 * a + 2, rect_.bottom);
    ::SelectObject(dc, old_pen);
    ::DeleteObject(line);
  }
  ::SelectObject(dc, old_brush);
  ::DeleteObject(brush);
  DrawFrame(dc);
}

void CbkCombo::ShowListBelow(int width) {
  if (list_.hwnd() == nullptr) return;
  // An index past the last record means there is no current one, and -1 is passed instead.
  list_.SetHotRow(current_index_ < records_.size() ? int(current_index_) : -1);
  // The list is a popup and is placed in screen coordinates, so the item's lower left corner is
  // converted first.
  POINT corner = {rect_.left, rect_.bottom};
  ::ClientToScreen(container_window(), &corner);
  list_.ShowBelow(corner.x, corner.y, width);
}

void CbkCombo::TrackTooltip() {
  if (!(style_bits_ & kComboShowsTooltip)) return;
  tooltip_.TrackTip(POINT{rect_.left - 12, rect_.top - 45}, &tooltip_text_, -1);
}

// Tests neither the field nor the index: callers must have a field window and a current_index_
// within the records.
void CbkCombo::ShowCurrentInField() {
  ::SetWindowTextW(edit_window_, records_[current_index_].first.c_str());
  SelectAllFieldText();
}

bool CbkCombo::StepByWheel(WPARAM wparam) {
  // The division drops partial notches, so a delta of -60 does nothing. A turn of several notches
  // still moves by one record: -360 gives -3, and only the sign is used. Turning down goes to the
  // next record. True means the index moved and names an existing record, which callers rely on.
  const int steps = GET_WHEEL_DELTA_WPARAM(wparam) / WHEEL_DELTA;
  if (steps < 0 && current_index_ + 1 < records_.size()) {
    ++current_index_;
    return true;
  }
  if (steps > 0 && current_index_ > 0 && current_index_ < records_.size()) {
    --current_index_;
    return true;
  }
  return false;
}

bool CbkCombo::HandleItemMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  switch (msg) {
    case WM_PAINT:
      Paint(reinterpret_cast<HDC>(wparam));
      return true;
    case WM_MOUSEMOVE: {
      if (!enabled()) return true;
      hover_ = true;
      TrackTooltip();
      const RECT text = TextPart();
      // Whatever lies outside the text part counts as the arrow. A repaint is requested only when
      // the pointer crosses from one part to the other, not with each move.
      const bool over_arrow = !::PtInRect(&text, PointFromLParam(lparam));
      if (over_arrow != over_arrow_) {
        over_arrow_ = over_arrow;
        RequestItemRepaint(this);
      }
      return true;
    }
    case WM_MOUSELEAVE:
      hover_ = false;
      tooltip_.ShowTip(false);
      return true;
    case WM_LBUTTONDOWN: {
      if (!enabled()) return true;
      CreateField();
      clicked_ = true;
      const POINT point = PointFromLParam(lparam);
      if (!::PtInRect(&rect_, point)) return true;
      const RECT text = TextPart();
      // With a field, a click anywhere in the item selects the text and opens the list. Without
      // one, only the arrow opens it, and a click on the text ends here.
      if (edit_window_ != nullptr) SelectAllFieldText();
      else if (::PtInRect(&text, point)) return true;
      ShowListBelow(rect_.right - rect_.left);
      return true;
    }
    case WM_MOUSEWHEEL:
      if (StepByWheel(wparam)) {
        if (edit_window_ != nullptr) ShowCurrentInField();
        // The item's own text is set as well, since it is what Paint draws when there is no field.
        ReplaceText(records_[current_index_].first);
        RequestItemRepaint(this);
        list_.SetHotRow(int(current_index_));
        if (list_.hwnd() != nullptr) ::InvalidateRect(list_.hwnd(), nullptr, TRUE);
      }
      result = 0;
      return true;
    case kListRowChosen: {
      // The list's rows need not be the records: an index outside them is refused, so the
      // wheel never steps from a record that does not exist.
      if (wparam >= records_.size()) {
        result = 0;
        return true;
      }
      // The index comes first because the field's text is read from the record further down. The
      // item's own text is taken from the message instead.
      current_index_ = wparam;
      const auto* text = reinterpret_cast<const wchar_t*>(lparam);
      ReplaceText(text != nullptr ? text : L"");
      // The container is told synchronously: its handler already sees the new index and item text,
      // while the field still shows the old text.
      if (container_window() != nullptr) {
        ::SendMessageW(container_window(), kComboChoiceMade, wparam, lparam);
      }
      if (edit_window_ != nullptr) {
        ::SetWindowTextW(edit_window_, records_[current_index_].first.c_str());
      }
      RequestItemRepaint(this);
      result = 1;
      return true;
    }
    default:
      return CBkEditFieldItem::HandleItemMessage(msg, wparam, lparam, result);
  }
}

void CbkCombo::OnFieldMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  // The base class goes first, so hover_ and edit_window_ are up to date for the steps below.
  CBkEditFieldItem::OnFieldMessage(msg, wparam, lparam);
  switch (msg) {
    case WM_MOUSEMOVE:
      TrackTooltip();
      // The field ends where the arrow part begins, and moves over it reach the field rather than
      // the item, so the flag has to be cleared here.
      over_arrow_ = false;
      break;
    case WM_MOUSELEAVE:
      over_arrow_ = false;
      tooltip_.ShowTip(false);
      break;
    case WM_LBUTTONDOWN: {
      // A click in the field opens the list at the field's width, while a click handled by the
      // item uses the item's full width.
      RECT field;
      ::GetClientRect(edit_window_, &field);
      ShowListBelow(field.right);
      break;
    }
    case WM_MOUSEWHEEL:
      // Only the field's text is set here. The item's own text follows when EN_CHANGE comes back
      // as a reflected command.
      if (StepByWheel(wparam)) {
        ShowCurrentInField();
        RequestItemRepaint(this);
      }
      break;
    default:
      break;
  }
}

// The list and the tooltip are windows of their own and are taken down with the field.
// FieldProcedure calls this from WM_NCDESTROY, when edit_window_ is already null.
void CbkCombo::OnFieldDestroyed() {
  if (list_.hwnd() != nullptr) ::DestroyWindow(list_.hwnd());
  if (tooltip_.hwnd() != nullptr) ::DestroyWindow(tooltip_.hwnd());
}
