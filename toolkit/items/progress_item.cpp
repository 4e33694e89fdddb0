/*
 * Holds a range and a value set by attributes and paints them as a bar. Painting and measuring
 * arrive as item messages. PaintBar draws the background, the percentage in black, the filled part
 * and then the percentage again in white, and this order gives the two-coloured text. The numbers
 * are stored as they come and put in order only when painting, so the attributes may be given in
 * any order.
 */
#include "toolkit/items/progress_item.h"

#include <cwchar>
#include <utility>

#include "toolkit/items/item_text.h"
#include "toolkit/resources/color_parse.h"
#include "toolkit/skins/skin_pool.h"

double ProgressFraction(uint32_t& min, uint32_t& max, uint32_t& value) {
  // Tested before anything is stored, which also keeps the division below from dividing by zero.
  if (max == min) return 0.0;
  if (max < min) std::swap(min, max);
  if (value < min) value = min;
  if (value > max) value = max;
  // After the swap and the clamping neither unsigned difference can wrap. Min 100, max 0 and value
  // 50 give 50 / 100 = 0.5.
  return double(value - min) / double(max - min);
}

HRESULT CBkProgress::ApplyAttribute(const std::string& name, const std::string& value,
                                    bool loading) {
  // The base class is asked first; the names below are tried only when it refuses.
  const HRESULT base = CBkWindow::ApplyAttribute(name, value, loading);
  if (SUCCEEDED(base)) return base;
  if (name == "bgskin") background_skin_ = value;
  else if (name == "posskin") position_skin_ = value;
  else if (name == "min") min_ = uint32_t(ParseDecimal(value));
  else if (name == "max") max_ = uint32_t(ParseDecimal(value));
  else if (name == "value") value_ = uint32_t(ParseDecimal(value));
  else if (name == "showpercent") show_percent_ = ParseDecimal(value);
  else return E_FAIL;
  return S_OK;
}

bool CBkProgress::HandleItemMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  if (msg == WM_PAINT) {
    PaintBar(reinterpret_cast<HDC>(wparam));
    return true;
  }
  if (msg == WM_NCCALCSIZE) {
    SIZE& size = *reinterpret_cast<SIZE*>(lparam);
    CalcItemSize(wparam != 0, size);
    // The background skin's height replaces the calculated one; the width stays as calculated.
    if (const CBkSkinBase* skin = FindSkin(background_skin_)) size.cy = skin->SkinSize().cy;
    result = 0;
    return true;
  }
  return CBkWindow::HandleItemMessage(msg, wparam, lparam, result);
}

void CBkProgress::PaintBar(HDC dc) {
  SavedItemDC saved;
  PrepareItemDC(dc, saved);
  HPEN pen = ::CreatePen(PS_SOLID, 1, RGB(0x70, 0x70, 0x70));
  HGDIOBJ old_pen = ::SelectObject(dc, pen);
  const RECT& item = rect();
  CBkSkinBase* background = FindSkin(background_skin_);
  if (background != nullptr) background->DrawSkin(dc, item, 0);
  else ::RoundRect(dc, item.left, item.top, item.right, item.bottom, 2, 2);

  // The members are passed by reference, so painting also corrects the stored range and value.
  const double fraction = ProgressFraction(min_, max_, value_);
  wchar_t percent[16] = L"";
  constexpr UINT kCentred = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
  if (show_percent_ != 0) {
    // The cast cuts off the fraction: 199 of 200 shows 99%.
    std::swprintf(percent, 16, L"%d%%", int(fraction * 100));
    DrawItemText(dc, percent, kCentred, RGB(0, 0, 0), style().font, saved.text_rect);
  }
  RECT bar = item;
  CBkSkinBase* position = FindSkin(position_skin_);
  if (position != nullptr) {
    // Centres the bar at the skin's own height: an item 20 high and a skin 12 high give an inset
    // of 4 above and below.
    const int inset = (int(item.bottom - item.top) - int(position->SkinSize().cy)) / 2;
    ::InflateRect(&bar, -2, -inset);
    bar.right = bar.left + LONG((bar.right - bar.left) * fraction);
    position->DrawSkin(dc, bar, 0);
  } else {
    ::InflateRect(&bar, -2, -2);
    // The fraction applies to the width inside the 2 pixel border: an item 104 wide at 0.25 gets a
    // bar 25 wide.
    bar.right = bar.left + LONG((bar.right - bar.left) * fraction);
    HBRUSH fill = ::CreateSolidBrush(RGB(0x42, 0x61, 0x90));
    ::FillRect(dc, &bar, fill);
    ::DeleteObject(fill);
  }
  ::SelectObject(dc, old_pen);
  ::DeleteObject(pen);
  if (show_percent_ != 0) {
    // The text again in white, clipped to the bar: white over the bar, black beside it.
    HRGN previous = ::CreateRectRgn(0, 0, 0, 0);
    // The result is 1 only when the DC had a clip region. Without one, selecting null afterwards
    // removes the bar's clip again.
    const bool had_clip = ::GetClipRgn(dc, previous) == 1;
    ::IntersectClipRect(dc, bar.left, bar.top, bar.right, bar.bottom);
    DrawItemText(dc, percent, kCentred, RGB(255, 255, 255), style().font, saved.text_rect);
    ::SelectClipRgn(dc, had_clip ? previous : nullptr);
    ::DeleteObject(previous);
  }
  RestoreItemDC(dc, saved);
}
