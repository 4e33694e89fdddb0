#pragma once
// Helpers shared by the Lumarel routines: the drawing target, colour forms, the fixed text font,
// the rounded-rectangle outline and the vertical gradient brush.
#include <memory>

#include "drawing/gdiplus_api.h"

namespace lumarel {

// The Graphics a routine draws through: the caller's, or one made on the DC for this call only.
class DrawTarget {
 public:
  DrawTarget(Gdiplus::Graphics* given, HDC dc);
  DrawTarget(const DrawTarget&) = delete;
  DrawTarget& operator=(const DrawTarget&) = delete;

  // Null when the caller gave none and none could be made on the DC.
  Gdiplus::Graphics* get() const { return graphics_; }
  Gdiplus::Graphics* operator->() const { return graphics_; }
  explicit operator bool() const { return graphics_ != nullptr; }

 private:
  std::unique_ptr<Gdiplus::Graphics> own_;
  Gdiplus::Graphics* graphics_ = nullptr;
};

// A COLORREF (0x00BBGGRR; the top byte is ignored) as an opaque GDI+ colour.
Gdiplus::Color OpaqueColor(COLORREF colour);
// A GDI+ ARGB value taken as it is, alpha included.
inline Gdiplus::Color ArgbColor(DWORD argb) { return Gdiplus::Color(argb); }

// The text font: "Microsoft Sans Serif" at the size in points, else the family the machine has
// (kvtext::TextFamily); null when GDI+ offers none.
std::unique_ptr<Gdiplus::Font> MakeTextFont(int points, int style);

// Four corner arcs of diameter 2r joined by straight edges, as one closed figure.
void AddRoundRectFigure(Gdiplus::GraphicsPath& path, float left, float top, float right,
                        float bottom, float radius);

// Vertical gradient whose first colour sits at the top of the box and second at its bottom.
std::unique_ptr<Gdiplus::LinearGradientBrush> MakeVerticalGradient(const Gdiplus::RectF& box,
                                                                   COLORREF top, COLORREF bottom);

inline Gdiplus::RectF BoxOf(const RECT& r) {
  return Gdiplus::RectF(float(r.left), float(r.top), float(r.right - r.left),
                        float(r.bottom - r.top));
}
// The box with absolute width and height, for routines that accept reversed rectangles.
inline Gdiplus::RectF AbsBoxOf(const RECT& r) {
  return Gdiplus::RectF(float(r.left), float(r.top), float(abs(r.right - r.left)),
                        float(abs(r.bottom - r.top)));
}

}  // namespace lumarel
