// Gradient panels with a title strip on top or a strip at the bottom.
#include "drawing/draw_support.h"
#include "drawing/lumarel.h"

using namespace Gdiplus;
using lumarel::DrawTarget;

namespace {

// Copies a block of the DC's own pixels onto two places; this squares off the rounded corners of
// a strip that joins the body. GDI+ output is flushed first so the block holds what was drawn.
void CopyCornerBlock(Graphics* g, HDC dc, int src_x, int src_y, int width, int height,
                     int left_x, int right_x) {
  g->Flush(FlushIntentionSync);
  StretchBlt(dc, left_x, src_y, width, height, dc, src_x, src_y, width, height, SRCCOPY);
  StretchBlt(dc, right_x, src_y, width, height, dc, src_x, src_y, width, height, SRCCOPY);
}

}  // namespace

extern "C" {

void __cdecl DrawGradientRoundRectAndHeadRect(Graphics* graphics, HDC dc, COLORREF body_top,
                                              COLORREF body_bottom, RECT rect,
                                              LumarelArgb body_border_argb, DWORD head_border,
                                              COLORREF head_top, COLORREF head_bottom,
                                              int /*unused*/, int head_height) {
  DrawTarget g(graphics, dc);
  if (!g) return;
  g->SetSmoothingMode(SmoothingModeHighQuality);
  const int h = head_height;
  DrawGradientRoundRect(g.get(), dc, rect, body_border_argb, body_top, body_bottom, 1, 0);
  const RECT head = {rect.left, rect.top, rect.right, rect.top + h};
  DrawGradientRoundRect(g.get(), dc, head, head_border, head_top, head_bottom, 1, 0);
  CopyCornerBlock(g.get(), dc, rect.left + 10, rect.top + h - 5, 5, 6, rect.left + 1,
                  rect.right - 5);
  DrawLine(g.get(), dc, POINT{rect.left, rect.top + h - 5}, POINT{rect.left, rect.top + h - 1},
           head_border, 1);
  DrawLine(g.get(), dc, POINT{rect.right, rect.top + h - 5}, POINT{rect.right, rect.top + h},
           head_border, 1);
}

void __cdecl DrawGradientRoundRectAndBottomRect(Graphics* graphics, HDC dc, COLORREF body_top,
                                                COLORREF body_bottom, RECT rect,
                                                LumarelArgb body_border_argb,
                                                LumarelArgb bottom_border_argb, COLORREF bottom_top,
                                                COLORREF bottom_bottom, int /*unused*/,
                                                int bottom_height) {
  DrawTarget g(graphics, dc);
  if (!g) return;
  g->SetSmoothingMode(SmoothingModeHighQuality);
  const int h = bottom_height;
  DrawGradientRoundRect(g.get(), dc, rect, body_border_argb, body_top, body_bottom, 1, 0);
  const RECT strip = {rect.left + 1, rect.bottom - h, rect.right - 1, rect.bottom};
  DrawGradientRoundRect(g.get(), dc, strip, bottom_border_argb, bottom_top, bottom_bottom, 1, 0);
  CopyCornerBlock(g.get(), dc, rect.left + 10, rect.bottom - h, 5, 5, rect.left + 1,
                  rect.right - 5);
}

}  // extern "C"
