/*
 * Draws and measures item text through GDI+. Both paths pick the font the same way and set the
 * same rendering hint, which keeps measured sizes in step with what is drawn. Each call builds its
 * own Graphics and font and keeps nothing for the next.
 */
#include "toolkit/items/item_text.h"

#include <memory>

#include "drawing/text_family.h"
#include "toolkit/gdiplus_api.h"
#include "toolkit/style/bk_style.h"
#include "toolkit/style/font_pool.h"

namespace {

// A GDI+ constructor reports failure only through its status, so the given handle is tried and
// then checked. The fallback may be null as well, which both callers test.
std::unique_ptr<Gdiplus::Font> TextFont(HDC dc, HFONT font) {
  if (font != nullptr) {
    auto made = std::make_unique<Gdiplus::Font>(dc, font);
    if (made->GetLastStatus() == Gdiplus::Ok) return made;
  }
  return kvtext::MakeTextFont(L"Microsoft Sans Serif", 9.0f, Gdiplus::FontStyleRegular, Gdiplus::UnitPoint);
}

}  // namespace

void DrawItemText(HDC dc, const std::wstring& text, UINT text_mode, COLORREF colour, HFONT font,
                  const RECT& rect) {
  if (text.empty()) return;
  Gdiplus::Graphics graphics(dc);
  auto gdi_font = TextFont(dc, font);
  if (gdi_font == nullptr) return;
  const COLORREF shown = colour == kNoColor ? RGB(0, 0, 0) : colour;
  Gdiplus::SolidBrush brush(Gdiplus::Color(255, GetRValue(shown), GetGValue(shown), GetBValue(shown)));
  graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);

  Gdiplus::RectF measured;
  graphics.MeasureString(text.c_str(), int(text.size()), gdi_font.get(), Gdiplus::PointF(0, 0),
                         &measured);
  const float width = float(rect.right - rect.left), height = float(rect.bottom - rect.top);
  // Unwrapped text is placed by its top-left corner (a layout box of no size), so rounding in
  // the measured width can never wrap its last word.
  Gdiplus::RectF layout;
  // Centring is tested first, so it wins over DT_WORDBREAK when both are set. Text wider than the
  // rect sticks out evenly: a width of 100 and a measured 120 start it 10 pixels left of the rect.
  if (text_mode & DT_CENTER) {
    layout = Gdiplus::RectF(rect.left + (width - measured.Width) / 2,
                            rect.top + (height - measured.Height) / 2, 0, 0);
  } else if (text_mode & DT_WORDBREAK) {
    layout = Gdiplus::RectF(float(rect.left), float(rect.top), width, height);
  } else {
    // In a rect 20 high, text measured 14 high starts 3 below the top.
    const float y = height != 0 ? rect.top + (height - measured.Height) / 2 : float(rect.top);
    layout = Gdiplus::RectF(float(rect.left), y, 0, 0);
  }
  graphics.DrawString(text.c_str(), int(text.size()), gdi_font.get(), layout, nullptr, &brush);
  if (BoldDrawsRegular(font)) {
    // MeasureItemText adds this same pixel to the width, so the two must change together.
    layout.X += 1;
    graphics.DrawString(text.c_str(), int(text.size()), gdi_font.get(), layout, nullptr, &brush);
  }
}

void MeasureItemText(HDC dc, HFONT font, const std::wstring& text, UINT text_mode, RECT& rect) {
  Gdiplus::Graphics graphics(dc);
  auto gdi_font = TextFont(dc, font);
  // Without a font the rect collapses to its top-left corner instead of keeping the caller's old
  // size.
  if (gdi_font == nullptr) {
    rect.right = rect.left;
    rect.bottom = rect.top;
    return;
  }
  graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
  const bool wrapped = (text_mode & DT_WORDBREAK) != 0;
  // A width of 0 means no limit to GDI+, so a wrapped text whose rect has no width is measured as
  // one line and also gets its right edge from the text.
  const float wrap_width = wrapped ? float(rect.right - rect.left) : 0.0f;
  Gdiplus::RectF measured;
  graphics.MeasureString(text.c_str(), int(text.size()), gdi_font.get(),
                         Gdiplus::RectF(0, 0, wrap_width > 0 ? wrap_width : 0.0f, 0), nullptr,
                         &measured);
  // A bold drawn twice is one pixel wider.
  if (wrap_width <= 0) rect.right = rect.left + LONG(measured.Width) + (BoldDrawsRegular(font) ? 1 : 0);
  rect.bottom = rect.top + LONG(measured.Height);
}
