/*
 * Implements the base layout item: reading it from XML, measuring, placing, hit testing and
 * painting. Loading fixes size_mode_ and a first size; a later WM_WINDOWPOSCHANGED gives rect_ its
 * place, and WM_PAINT draws the text inside it. These steps reach the item through SendItemMessage
 * and HandleItemMessage. Items refer to their parents by handle, and the item table turns a handle
 * into a pointer each time an ancestor's visibility, disabled state or font is needed.
 */
#include "toolkit/items/bk_window.h"

#include <tinyxml.h>

#include <algorithm>

#include "toolkit/items/containers.h"
#include "toolkit/items/item_table.h"
#include "toolkit/items/item_text.h"
#include "toolkit/resources/string_table.h"
#include "toolkit/resources/utf8.h"
#include "toolkit/resources/color_parse.h"
#include "toolkit/skins/skin_pool.h"
#include "toolkit/style/font_pool.h"
#include "toolkit/window/memory_dc.h"

namespace {

// The height's modes are the width's, shifted up.
constexpr int kHeightModeShift = 4;
static_assert(HEIGHT_FIXED == WIDTH_FIXED << kHeightModeShift &&
              HEIGHT_AUTO == WIDTH_AUTO << kHeightModeShift &&
              HEIGHT_FULL == WIDTH_FULL << kHeightModeShift);

// One of "width" or "height" as a width mode: "full", a positive fixed size (kept in fixed_size),
// or measured from the content when missing, zero or negative.
int ReadSizeMode(const char* text, int& fixed_size) {
  // "120" gives WIDTH_FIXED with fixed_size 120, "full" gives WIDTH_FULL and "-5" gives
  // WIDTH_AUTO; fixed_size is written only in the fixed case.
  const int size = text != nullptr ? ParseDecimal(text) : 0;
  if (size == 0 && text != nullptr && std::string(text) == "full") return WIDTH_FULL;
  if (size <= 0) return WIDTH_AUTO;
  fixed_size = size;
  return WIDTH_FIXED;
}

}  // namespace

CBkWindow::CBkWindow() : handle_(RegisterItem(this)) {}

CBkWindow::~CBkWindow() { UnregisterItem(handle_); }

bool CBkWindow::LoadFromXml(const TiXmlElement* element) {
  if (element == nullptr) return false;
  inner_text_ = Utf8ToWide(element->GetText());
  if (!inner_text_.empty()) ExpandStringRefs(inner_text_);
  size_mode_ = 0;
  // Attributes come before any measuring, because the style's font and text mode and pos_ decide
  // how the size is found.
  CBkObject::LoadFromXml(element);

  const char* show = element->Attribute("show");
  if (show != nullptr && *show != '\0') SetVisible(ParseDecimal(show) != 0);
  // A valid "pos" places and measures the item; width, height and float are not read.
  if (pos_.count == 2 || pos_.count == 4) return true;

  const int width_mode = ReadSizeMode(element->Attribute("width"), fixed_width_);
  // Both calls answer width modes, so height_mode is compared with WIDTH_FIXED below and shifted
  // only when stored in size_mode_.
  const int height_mode = ReadSizeMode(element->Attribute("height"), fixed_height_);
  size_mode_ |= width_mode | (height_mode << kHeightModeShift);
  rect_.right = width_mode == WIDTH_FIXED ? fixed_width_ : 0;
  rect_.bottom = height_mode == WIDTH_FIXED ? fixed_height_ : 0;
  // A fixed side is already in rect_, so a width of 120 with automatic height is measured from a
  // rectangle whose right is 120 and bottom 0.
  if (size_mode_ & (WIDTH_AUTO | HEIGHT_AUTO)) {
    SIZE measured = {0, 0};
    SendItemMessage(this, WM_NCCALCSIZE, 0, reinterpret_cast<LPARAM>(&measured));
    if (size_mode_ & WIDTH_AUTO) rect_.right = measured.cx;
    if (size_mode_ & HEIGHT_AUTO) rect_.bottom = measured.cy;
  }
  const char* float_text = element->Attribute("float");
  size_mode_ |= (float_text != nullptr && ParseDecimal(float_text) != 0) ? POS_FLOAT : POS_FLOW;
  return true;
}

HRESULT CBkWindow::ApplyAttribute(const std::string& name, const std::string& value,
                                  bool loading) {
  // The base class has first claim on a name. Below, S_OK and 1 both count as success, and an
  // unknown name or alignment word gives E_FAIL.
  const HRESULT base = CBkObject::ApplyAttribute(name, value, loading);
  if (SUCCEEDED(base)) return base;
  if (name == "class") {
    // Replaces the whole style, so a crbg, crtext or font applied earlier is lost.
    style_ = GetStyleByName(value);
    return S_OK;
  }
  if (name == "valign") {
    if (value == "top") valign_ = kVAlignTop;
    else if (value == "middle") valign_ = kVAlignMiddle;
    else if (value == "bottom") valign_ = kVAlignBottom;
    else return E_FAIL;
    return S_OK;
  }
  if (name == "align") {
    if (value == "left") align_ = kAlignLeft;
    else if (value == "center") align_ = kAlignCenter;
    else if (value == "right") align_ = kAlignRight;
    else return E_FAIL;
    return S_OK;
  }
  if (name == "id") id_ = ParseDecimal(value);
  else if (name == "crbg") style_.crbg = ParseColor(value);
  else if (name == "crtext") style_.crtext = ParseColor(value);
  else if (name == "font") style_.font = GetFontByFlags(WORD(ParseHex(value, -1)));
  else if (name == "href") href_ = Utf8ToWide(value);
  else if (name == "tip") tip_ = Utf8ToWide(value);
  else if (name == "transparent") transparent_ = ParseDecimal(value);
  else if (name == "pos") {
    if (value.empty()) return 1;
    pos_ = ParsePosSpec(value);
    if (pos_.count == 2 || pos_.count == 4) {
      // Keeps the flow and float bits but drops fixed and full modes, so a width or height given
      // earlier no longer counts.
      size_mode_ = (size_mode_ & (POS_FLOW | POS_FLOAT)) | WIDTH_AUTO | HEIGHT_AUTO;
    }
    if (!loading) UpdatePosition();
  } else {
    return E_FAIL;
  }
  return 1;
}

// Stores the text as given, without expanding string references as loading does. Only automatic
// sides are remeasured and the top-left corner stays: with left 20 and a measured width of 60,
// right becomes 80. Four coordinates fix the size by themselves.
void CBkWindow::ReplaceText(const std::wstring& text) {
  inner_text_ = text;
  if (!(size_mode_ & (WIDTH_AUTO | HEIGHT_AUTO)) || pos_.count == 4) return;
  SIZE measured = {0, 0};
  SendItemMessage(this, WM_NCCALCSIZE, 0, reinterpret_cast<LPARAM>(&measured));
  if (size_mode_ & WIDTH_AUTO) rect_.right = rect_.left + measured.cx;
  if (size_mode_ & HEIGHT_AUTO) rect_.bottom = rect_.top + measured.cy;
}

void CBkWindow::ApplyCursor() { ::SetCursor(::LoadCursorW(nullptr, style_.cursor)); }

void CBkWindow::AttachToWindow(HWND window) { container_window_ = window; }

// Answers the item's handle, not its layout id, and 0 for a miss; the right and bottom edges count
// as outside.
int CBkWindow::ItemIdAtPoint(int x, int y, int) {
  const POINT point = {x, y};
  return ::PtInRect(&rect_, point) ? handle_ : 0;
}

bool CBkWindow::RedrawsOnStateChange() {
  if (!style_.skin_name.empty()) {
    if (const CBkSkinBase* skin = FindSkin(style_.skin_name); skin != nullptr && !skin->IsStateless()) {
      return true;
    }
  }
  return style_.crhover != kNoColor || style_.hover_font != nullptr ||
         style_.crbghover != kNoColor;
}

bool CBkWindow::PaintInRegion(HDC dc, HRGN region) {
  if (region != nullptr && !::RectInRegion(region, &rect_)) return false;
  DrawItemBackground(dc);
  SendItemMessage(this, WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
  return true;
}

// Answers true even for messages it ignores. WM_NCCALCSIZE uses the SIZE behind lparam for both
// input and output.
bool CBkWindow::HandleItemMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  switch (msg) {
    case WM_PAINT:
      PaintItemText(reinterpret_cast<HDC>(wparam));
      break;
    case WM_SHOWWINDOW:
      SetVisible(wparam != 0);
      break;
    case WM_WINDOWPOSCHANGED:
      OnItemWindowPosChanged(*reinterpret_cast<const WINDOWPOS*>(lparam));
      break;
    case WM_NCCALCSIZE:
      CalcItemSize(wparam != 0, *reinterpret_cast<SIZE*>(lparam));
      result = 0;
      break;
    default:
      break;
  }
  return true;
}

int CBkWindow::SetItemState(int add, int remove) {
  const int old = state_;
  // Removal wins when a bit is in both masks: old 1, add 6 and remove 2 give 7 & ~2 = 5.
  state_ = (old | add) & ~remove;
  return old;
}

void CBkWindow::SetVisible(bool show) {
  if (show) SetItemState(0, ITEM_STATE_HIDDEN);
  else SetItemState(ITEM_STATE_HIDDEN, 0);
}

bool CBkWindow::IsItemVisible(bool check_ancestors) const {
  if (state_ & ITEM_STATE_HIDDEN) return false;
  if (!check_ancestors) return true;
  // Ancestors are reached through the item table, so a deleted parent is never touched.
  for (const CBkWindow* item = LookupItemByHandle(parent_handle_); item != nullptr;
       item = LookupItemByHandle(item->parent_handle_)) {
    if (item->state_ & ITEM_STATE_HIDDEN) return false;
  }
  return true;
}

bool CBkWindow::IsItemDisabled(bool check_ancestors) const {
  if (state_ & ITEM_STATE_DISABLED) return true;
  if (!check_ancestors) return false;
  for (const CBkWindow* item = LookupItemByHandle(parent_handle_); item != nullptr;
       item = LookupItemByHandle(item->parent_handle_)) {
    if (item->state_ & ITEM_STATE_DISABLED) return true;
  }
  return false;
}

void CBkWindow::UpdatePosition() {
  CBkWindow* parent = LookupItemByHandle(parent_handle_);
  if (parent == nullptr || !parent->HoldsChildren()) return;
  if (auto* container = dynamic_cast<CBkContainerWnd*>(parent)) container->PlaceChild(this);
}

// Changes only what the style names and notes each old value, so that RestoreItemDC undoes exactly
// those changes. Disabled outranks hover, and with no font or colour the DC's current one stays.
// The text rectangle is inset by the margins: sides 10 and 110 with x_margin 4 become 14 and 106.
void CBkWindow::PrepareItemDC(HDC dc, SavedItemDC& saved) {
  if (!style_.skin_name.empty()) {
    saved.bk_mode_set = true;
    saved.bk_mode = ::SetBkMode(dc, TRANSPARENT);
  }
  if (style_.crbg != kNoColor) {
    saved.bk_color_set = true;
    saved.bk_color = ::SetBkColor(dc, style_.crbg);
  }
  HFONT font = style_.font;
  COLORREF colour = style_.crtext;
  if (IsItemDisabled(true)) {
    if (style_.crdisabled != kNoColor) colour = style_.crdisabled;
  } else if (state_ & ITEM_STATE_HOVER) {
    if (style_.hover_font != nullptr) font = style_.hover_font;
    if (style_.crhover != kNoColor) colour = style_.crhover;
  }
  if (font != nullptr) {
    saved.font_set = true;
    saved.font = ::SelectObject(dc, font);
  }
  if (colour != kNoColor) {
    saved.text_color_set = true;
    saved.text_color = ::SetTextColor(dc, colour);
  }
  saved.text_rect = RECT{rect_.left + style_.x_margin, rect_.top + style_.y_margin,
                         rect_.right - style_.x_margin, rect_.bottom - style_.y_margin};
}

void CBkWindow::RestoreItemDC(HDC dc, const SavedItemDC& saved) {
  if (saved.font_set) ::SelectObject(dc, saved.font);
  if (saved.text_color_set) ::SetTextColor(dc, saved.text_color);
  if (saved.bk_mode_set) ::SetBkMode(dc, saved.bk_mode);
  if (saved.bk_color_set) ::SetBkColor(dc, saved.bk_color);
}

void CBkWindow::DrawItemBackground(HDC dc) {
  if (style_.skin_name.empty()) {
    COLORREF colour = style_.crbg;
    if ((state_ & ITEM_STATE_HOVER) && style_.crbghover != kNoColor) colour = style_.crbghover;
    if (colour == kNoColor) return;
    HBRUSH brush = ::CreateSolidBrush(colour);
    ::FillRect(dc, &rect_, brush);
    ::DeleteObject(brush);
    return;
  }
  if (CBkSkinBase* skin = FindSkin(style_.skin_name)) skin->DrawSkin(dc, rect_, state_);
}

// Works out the same font and colour as PrepareItemDC, because DrawItemText takes them as
// arguments besides the DC.
void CBkWindow::PaintItemText(HDC dc) {
  SavedItemDC saved;
  PrepareItemDC(dc, saved);
  HFONT font = style_.font;
  COLORREF colour = style_.crtext;
  if (IsItemDisabled(true)) {
    if (style_.crdisabled != kNoColor) colour = style_.crdisabled;
  } else if (state_ & ITEM_STATE_HOVER) {
    if (style_.hover_font != nullptr) font = style_.hover_font;
    if (style_.crhover != kNoColor) colour = style_.crhover;
  }
  DrawItemText(dc, inner_text_, style_.text_mode, colour, font, saved.text_rect);
  RestoreItemDC(dc, saved);
}

// The item's own font comes first, then the nearest ancestor's, then the pool's entry for flags 0.
// While hovering, a hover font found along the same path replaces it, even when the item has a
// font of its own.
HFONT CBkWindow::MeasuringFont() const {
  HFONT font = style_.font;
  for (const CBkWindow* item = LookupItemByHandle(parent_handle_); font == nullptr && item != nullptr;
       item = LookupItemByHandle(item->parent_handle_)) {
    font = item->style_.font;
  }
  if (state_ & ITEM_STATE_HOVER) {
    HFONT hover = style_.hover_font;
    for (const CBkWindow* item = LookupItemByHandle(parent_handle_);
         hover == nullptr && item != nullptr; item = LookupItemByHandle(item->parent_handle_)) {
      hover = item->style_.hover_font;
    }
    if (hover != nullptr) font = hover;
  }
  return font != nullptr ? font : GetFontByFlags(0);
}

// With offered set, the size passed in is the space to measure in; otherwise the current rect_ is.
// A text of 50 by 14 with y_margin 2 comes out as 60 by 18: the width gains a fixed 10, the height
// both margins. Four coordinates skip the text altogether.
void CBkWindow::CalcItemSize(bool offered, SIZE& size) {
  if (pos_.count == 4) {
    size = MeasureFourCoordinates(pos_, size.cx, size.cy);
    return;
  }
  RECT measured = rect_;
  if (offered) {
    measured.right = measured.left + size.cx;
    measured.bottom = measured.top + size.cy;
  }
  HDC desktop = ::GetDC(nullptr);
  {
    // The inner block destroys the memory DC before the desktop DC it was made from is released.
    kvw::MemoryDC memory(desktop, nullptr);
    MeasureItemText(memory, MeasuringFont(), inner_text_, style_.text_mode, measured);
  }
  ::ReleaseDC(nullptr, desktop);
  size.cx = measured.right - measured.left + 10;
  size.cy = measured.bottom - measured.top + 2 * style_.y_margin;
}

// Moves first, measures within the offered size, then lets full and fixed sides override the
// result. Offered 200 by 30 at 10, 20 with full width and an automatic height measured as 18,
// rect_ becomes 10, 20, 210, 38. A negative offer on a full side gives zero extent instead of an
// inverted rectangle.
void CBkWindow::OnItemWindowPosChanged(const WINDOWPOS& position) {
  ::OffsetRect(&rect_, position.x - rect_.left, position.y - rect_.top);
  SIZE size = {position.cx, position.cy};
  SendItemMessage(this, WM_NCCALCSIZE, 1, reinterpret_cast<LPARAM>(&size));
  rect_ = RECT{position.x, position.y, position.x + size.cx, position.y + size.cy};
  if (size_mode_ & WIDTH_FULL) rect_.right = std::max<LONG>(rect_.left, position.x + position.cx);
  else if (size_mode_ & WIDTH_FIXED) rect_.right = rect_.left + fixed_width_;
  if (size_mode_ & HEIGHT_FULL) rect_.bottom = std::max<LONG>(rect_.top, position.y + position.cy);
  else if (size_mode_ & HEIGHT_FIXED) rect_.bottom = rect_.top + fixed_height_;
}

// A null item answers 0, as does a message that sets no result.
LRESULT SendItemMessage(CBkWindow* item, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (item == nullptr) return 0;
  LRESULT result = 0;
  item->HandleItemMessage(msg, wparam, lparam, result);
  return result;
}
