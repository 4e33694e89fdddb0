/*
 * Supplies the GDI+ pieces that the drawing routines share: a target to draw through, colours, a
 * font, an outline and a gradient. A target borrows the caller's Graphics or owns one made on the
 * DC, so callers test it before drawing.
 */
#include "drawing/draw_support.h"

#include "drawing/text_family.h"

namespace lumarel {

DrawTarget::DrawTarget(Gdiplus::Graphics* given, HDC dc) : graphics_(given) {
  if (graphics_ != nullptr) return;
  own_.reset(Gdiplus::Graphics::FromHDC(dc));
  // A Graphics that failed to initialise stays owned but is not exposed, so the target tests
  // false.
  if (own_ && own_->GetLastStatus() == Gdiplus::Ok) graphics_ = own_.get();
}

Gdiplus::Color OpaqueColor(COLORREF colour) {
  return Gdiplus::Color(255, GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

std::unique_ptr<Gdiplus::Font> MakeTextFont(int points, int style) {
  return kvtext::MakeTextFont(L"Microsoft Sans Serif", float(points), style, Gdiplus::UnitPoint);
}

void AddRoundRectFigure(Gdiplus::GraphicsPath& path, float left, float top, float right,
                        float bottom, float radius) {
  const float d = 2 * radius;
  path.StartFigure();
  // Angles run clockwise from the right, so 180 starts at the left edge. With right 100 and radius
  // 5, the next arc's box starts at 90.
  path.AddArc(left, top, d, d, 180.0f, 90.0f);
  path.AddLine(left + radius, top, right - radius, top);
  path.AddArc(right - d, top, d, d, 270.0f, 90.0f);
  path.AddLine(right, top + radius, right, bottom - radius);
  path.AddArc(right - d, bottom - d, d, d, 0.0f, 90.0f);
  path.AddLine(right - radius, bottom, left + radius, bottom);
  path.AddArc(left, bottom - d, d, d, 90.0f, 90.0f);
  path.AddLine(left, bottom - radius, left, top + radius);
  path.CloseFigure();
}

std::unique_ptr<Gdiplus::LinearGradientBrush> MakeVerticalGradient(const Gdiplus::RectF& box,
                                                                   COLORREF top, COLORREF bottom) {
  auto brush = std::make_unique<Gdiplus::LinearGradientBrush>(
      box, OpaqueColor(top), OpaqueColor(bottom), Gdiplus::LinearGradientModeVertical);
  // Outside the box the gradient repeats, starting again with the top colour.
  brush->SetWrapMode(Gdiplus::WrapModeTile);
  return brush;
}

}  // namespace lumarel
