// Rounded, gradient and plain rectangles, lines and the check mark.
#include "drawing/draw_support.h"
#include "drawing/lumarel.h"

using namespace Gdiplus;
using lumarel::DrawTarget;

extern "C" {

// Strokes the outline first and fills second. A pen is centred on its path, so with pen_width 2
// about one pixel of border stays visible just outside rect, and the caller has to leave room for
// it. Both colours are COLORREFs and are drawn fully opaque.
void __cdecl DrawRoundRect(Graphics* graphics, HDC dc, RECT rect, COLORREF border, COLORREF fill,
                           int pen_width, int radius) {
  // Draws through the caller's Graphics, or through one made on dc when graphics is null. Without
  // a usable target the call ends quietly and paints nothing.
  DrawTarget g(graphics, dc);
  if (!g) return;
  g->SetSmoothingMode(SmoothingModeHighQuality);
  GraphicsPath path;
  lumarel::AddRoundRectFigure(path, float(rect.left), float(rect.top), float(rect.right),
                              float(rect.bottom), float(radius));
  Pen pen(lumarel::OpaqueColor(border), float(pen_width));
  g->DrawPath(&pen, &path);
  // The fill comes second and covers the inner half of the outline.
  SolidBrush brush(lumarel::OpaqueColor(fill));
  g->FillPath(&brush, &path);
}

// The corner radius is fixed at 5 and the last argument is never read, so passing 0 or 30 gives
// the same picture. The border is an ARGB value that keeps its alpha, while top and bottom are
// COLORREFs.
void __cdecl DrawGradientRoundRect(Graphics* graphics, HDC dc, RECT rect, LumarelArgb border_argb,
                                   COLORREF top, COLORREF bottom, int pen_width, int /*unused*/) {
  DrawTarget g(graphics, dc);
  if (!g) return;
  g->SetSmoothingMode(SmoothingModeHighQuality);
  GraphicsPath path;
  lumarel::AddRoundRectFigure(path, float(rect.left), float(rect.top), float(rect.right),
                              float(rect.bottom), 5.0f);
  Pen pen(lumarel::ArgbColor(border_argb), float(pen_width));
  g->DrawPath(&pen, &path);
  auto brush = lumarel::MakeVerticalGradient(lumarel::BoxOf(rect), top, bottom);
  g->FillPath(brush.get(), &path);
}

void __cdecl DrawGradientRect(Graphics* graphics, HDC dc, COLORREF top, COLORREF bottom, RECT rect,
                              LumarelArgb border_argb, int pen_width) {
  DrawTarget g(graphics, dc);
  if (!g) return;
  g->SetSmoothingMode(SmoothingModeHighQuality);
  const RectF box = lumarel::BoxOf(rect);
  auto brush = lumarel::MakeVerticalGradient(box, top, bottom);
  // A GDI+ pen of width 0 still draws a line one pixel wide, so zero has to skip the outline
  // altogether.
  if (pen_width != 0) {
    Pen pen(lumarel::ArgbColor(border_argb), float(pen_width));
    g->DrawRectangle(&pen, box);
  }
  // Filling after the stroke leaves only the outer half of the outline: with pen_width 4, two
  // pixels around the box.
  g->FillRectangle(brush.get(), box);
}

void __cdecl FillGradientRect(Graphics* graphics, HDC dc, COLORREF top, COLORREF bottom,
                              RECT rect) {
  DrawTarget g(graphics, dc);
  if (!g) return;
  g->SetSmoothingMode(SmoothingModeHighQuality);
  const RectF box = lumarel::AbsBoxOf(rect);
  auto brush = lumarel::MakeVerticalGradient(box, top, bottom);
  g->FillRectangle(brush.get(), box);
}

void __cdecl DrawLine(Graphics* graphics, HDC dc, POINT from, POINT to, COLORREF colour,
                      int pen_width) {
  DrawTarget g(graphics, dc);
  if (!g) return;
  g->SetSmoothingMode(SmoothingModeHighQuality);
  Pen pen(lumarel::OpaqueColor(colour), float(pen_width));
  g->DrawLine(&pen, float(from.x), float(from.y), float(to.x), float(to.y));
}

// Start is the left end of the short stroke, not a corner of a bounding box: the mark reaches 10
// to the right and 4 above and below it. An alpha of 0 in the colour leaves nothing visible.
void __cdecl DrawCheckmark(Graphics* graphics, HDC dc, POINT start, LumarelArgb colour_argb) {
  DrawTarget g(graphics, dc);
  if (!g) return;
  g->SetSmoothingMode(SmoothingModeHighQuality);
  Pen pen(lumarel::ArgbColor(colour_argb), 2.0f);
  const float x = float(start.x), y = float(start.y);
  // From (20, 30) the strokes run to (23, 34) and then up to (30, 26). They are separate lines, so
  // a half-transparent colour can come out stronger where they overlap.
  g->DrawLine(&pen, x, y, x + 3, y + 4);
  g->DrawLine(&pen, x + 3, y + 4, x + 10, y - 4);
}

void __cdecl DrawRect(Graphics* graphics, HDC dc, RECT rect, COLORREF fill, COLORREF border) {
  DrawTarget g(graphics, dc);
  if (!g) return;
  g->SetSmoothingMode(SmoothingModeHighQuality);
  const RectF box = lumarel::AbsBoxOf(rect);
  Pen pen(lumarel::OpaqueColor(border), 1.0f);
  g->DrawRectangle(&pen, box);
  SolidBrush brush(lumarel::OpaqueColor(fill));
  g->FillRectangle(&brush, box);
}

void __cdecl DrawSelectedItemRect(Graphics* graphics, HDC dc, RECT rect, COLORREF fill,
                                  LumarelArgb border_argb) {
  DrawTarget g(graphics, dc);
  if (!g) return;
  g->SetSmoothingMode(SmoothingModeHighQuality);
  const RectF box = lumarel::AbsBoxOf(rect);
  Pen pen(lumarel::ArgbColor(border_argb), 1.0f);
  g->DrawRectangle(&pen, box);
  SolidBrush brush(lumarel::OpaqueColor(fill));
  g->FillRectangle(&brush, box);

  // The marker triangle pointing right, vertically centred near the left edge.
  const float m = float(rect.top + (rect.bottom - rect.top) / 2 - 4);
  // The 4 taken off above is half the marker's height of 8. For top 10 and bottom 60 the marker
  // starts at 10 + 25 - 4 = 31 and its tip lies at 35. Nothing clips it, so a rect narrower than
  // 19 lets the tip stick out on the right.
  const float x = float(rect.left);
  const PointF corners[3] = {PointF(x + 12, m), PointF(x + 19, m + 4), PointF(x + 12, m + 8)};
  GraphicsPath marker(FillModeAlternate);
  // AddPolygon closes the figure, so the pen draws all three sides.
  marker.AddPolygon(corners, 3);
  Pen marker_pen(Color(0xFFE2BD76), 1.0f);
  g->DrawPath(&marker_pen, &marker);
  SolidBrush marker_brush(Color(0xFFFFB133));
  g->FillPath(&marker_brush, &marker);
}

}  // extern "C"
