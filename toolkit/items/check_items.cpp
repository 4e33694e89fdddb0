/*
 * Draws a box with text beside it and changes its checked bit on a click. The shared base paints,
 * measures and takes the mouse-up, and asks the derived class for its look and for what a click
 * does. A check box flips its own bit, while a radio box checks itself and clears the rest of its
 * group. Groups are lists of plain pointers, which a radio joins once loaded and leaves in its
 * destructor.
 */
#include "toolkit/items/check_items.h"

#include <algorithm>

#include "toolkit/items/item_repaint.h"
#include "toolkit/items/item_table.h"
#include "toolkit/items/theme_functions.h"
#include "toolkit/resources/color_parse.h"

namespace {

// Button parts of the visual style.
constexpr int kRadioButtonPart = 2;
constexpr int kCheckBoxPart = 3;

// Visual-style state of a check or radio box, the first matching test winning.
int ThemeState(int state, bool disabled) {
  // Unchecked states run from 1 to 4 and checked ones from 5 to 8, each in the order normal, hot,
  // pressed, disabled. A checked box that is both hovered and pushed gives 7, because pushed is
  // asked before hover.
  const bool checked = state & ITEM_STATE_CHECKED;
  if (checked && disabled) return 8;
  if (checked && (state & ITEM_STATE_PUSHED)) return 7;
  if (checked && (state & ITEM_STATE_HOVER)) return 6;
  if (checked) return 5;
  if (disabled) return 4;
  if (state & ITEM_STATE_PUSHED) return 3;
  if (state & ITEM_STATE_HOVER) return 2;
  return 1;
}

}  // namespace

// The theme is opened by painting, so a box that was never painted has none to close.
CBkToggleItem::~CBkToggleItem() {
  if (theme_ != nullptr) ThemeFunctions::Instance().CloseThemeData(theme_);
}

// The base class goes first and E_FAIL means the name is still unclaimed, which lets CBkRadioBox
// try "group" after this.
HRESULT CBkToggleItem::ApplyAttribute(const std::string& name, const std::string& value,
                                      bool loading) {
  const HRESULT base = CBkWindow::ApplyAttribute(name, value, loading);
  if (SUCCEEDED(base)) return base;
  if (name != "check") return E_FAIL;
  if (ParseDecimal(value) != 0) SetItemState(ITEM_STATE_CHECKED, 0);
  else SetItemState(0, ITEM_STATE_CHECKED);
  return S_OK;
}

void CBkToggleItem::PaintBox(HDC dc) {
  const Look& shape = look();
  const RECT& item = rect();
  // A check box hands the item's full height to the drawing. A centred radio box of 12 in an item
  // 20 high gets 4 above it and 4 below.
  RECT box = {item.left, item.top, item.left + shape.box_size, item.bottom};
  if (shape.box_centred) {
    box.top = item.top + (item.bottom - item.top - shape.box_size) / 2;
    box.bottom = box.top + shape.box_size;
  }
  const ThemeFunctions& themes = ThemeFunctions::Instance();
  // A failed open leaves theme_ null, so this paint falls back to DrawFrameControl and the next
  // one tries again.
  if (theme_ == nullptr) theme_ = themes.OpenThemeData(nullptr, ThemeFunctions::ClassList(0));
  const bool disabled = IsItemDisabled(true);
  if (theme_ != nullptr) {
    themes.DrawThemeBackground(theme_, dc, shape.theme_part, ThemeState(state(), disabled), &box,
                               nullptr);
    return;
  }
  UINT flags = shape.frame_flags;
  if (disabled) flags |= DFCS_INACTIVE;
  if (state() & ITEM_STATE_HOVER) flags |= DFCS_HOT;
  if (state() & ITEM_STATE_PUSHED) flags |= DFCS_PUSHED;
  if (state() & ITEM_STATE_CHECKED) flags |= DFCS_CHECKED;
  ::DrawFrameControl(dc, &box, DFC_BUTTON, flags);
}

bool CBkToggleItem::HandleItemMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  const Look& shape = look();
  switch (msg) {
    case WM_PAINT: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      PaintBox(dc);
      // The changed mode stays in style_, but repeating this at each paint gives the same bits.
      style_.text_mode = (style_.text_mode & ~UINT(DT_BOTTOM)) | shape.text_mode_add;
      // The left edge moves only while the text is drawn, so the text starts beyond the box. It
      // must be put back, since rect_ is also the item's place for hit testing.
      rect_.left += shape.text_offset;
      PaintItemText(dc);
      rect_.left -= shape.text_offset;
      return true;
    }
    case WM_NCCALCSIZE: {
      SIZE& size = *reinterpret_cast<SIZE*>(lparam);
      CalcItemSize(wparam != 0, size);
      // The box is added after the text is measured: for a check box, text of 40 by 11 becomes 57
      // by 13.
      size.cx += shape.text_offset;
      size.cy = std::max<LONG>(size.cy, shape.box_size);
      result = 0;
      return true;
    }
    case WM_LBUTTONUP:
      OnClick();
      return true;
    default:
      return CBkWindow::HandleItemMessage(msg, wparam, lparam, result);
  }
}

// The text offset of 17 is the 13-wide box and a gap of 4.
const CBkToggleItem::Look& CBkCheckBox::look() const {
  static const Look kLook = {kCheckBoxPart, DFCS_BUTTONCHECK | DFCS_TRANSPARENT, 13, false, 17,
                             DT_VCENTER};
  return kLook;
}

void CBkCheckBox::OnClick() {
  if (state() & ITEM_STATE_CHECKED) SetItemState(0, ITEM_STATE_CHECKED);
  else SetItemState(ITEM_STATE_CHECKED, 0);
}

// The group would otherwise keep a pointer to a dead radio, and the next click in it would follow
// that pointer.
CBkRadioBox::~CBkRadioBox() { RemoveRadioFromGroups(this); }

bool CBkRadioBox::LoadFromXml(const TiXmlElement* element) {
  const bool loaded = CBkToggleItem::LoadFromXml(element);
  // Joining waits for the load, because group_ is known only once the attributes are applied.
  // Radios without the attribute share one group.
  AddRadioToGroup(group_, this);
  return loaded;
}

HRESULT CBkRadioBox::ApplyAttribute(const std::string& name, const std::string& value,
                                    bool loading) {
  const HRESULT base = CBkToggleItem::ApplyAttribute(name, value, loading);
  if (SUCCEEDED(base)) return base;
  if (name != "group") return E_FAIL;
  group_ = value;
  return S_OK;
}

// The text offset of 14 is the 12-wide box and a gap of 2.
const CBkToggleItem::Look& CBkRadioBox::look() const {
  static const Look kLook = {kRadioButtonPart, DFCS_BUTTONRADIO | DFCS_TRANSPARENT, 12, true, 14,
                             DT_VCENTER | DT_SINGLELINE};
  return kLook;
}

void CBkRadioBox::OnClick() { SelectRadioInGroup(this); }

void SelectRadioInGroup(CBkRadioBox* radio) {
  const std::vector<CBkRadioBox*> members = RadioGroupMembers(radio->group());
  radio->SetItemState(ITEM_STATE_CHECKED, 0);
  for (CBkRadioBox* member : members) {
    // Members that are already clear are skipped, so only those that change are repainted. The
    // chosen radio gets no repaint request here.
    if (member == radio || !(member->state() & ITEM_STATE_CHECKED)) continue;
    member->SetItemState(0, ITEM_STATE_CHECKED);
    RequestItemRepaint(member);
  }
}

// A null item counts as unchecked, so the result of a failed lookup can be passed straight in.
bool IsChecked(const CBkWindow* item) {
  return item != nullptr && (item->state() & ITEM_STATE_CHECKED) != 0;
}
