// The progress bar: a rounded track and a gradient bar with rounded ends.
#include <cmath>

#include "drawing/draw_support.h"
#include "drawing/lumarel.h"

using namespace Gdiplus;
using lumarel::DrawTarget;

extern "C" {

// Draws the track first, then builds the bar from up to three pieces sharing one brush, so their
// colours line up.
void __cdecl DrawProcessBar(Graphics* graphics, HDC dc, RECT track, DWORD outline,
                            COLORREF track_fill, COLORREF bar_top, COLORREF bar_bottom,
                            double percent, int pen_width, int end_radius) {
  DrawTarget g(graphics, dc);
  if (!g) return;
  g->SetSmoothingMode(SmoothingModeHighQuality);
  DrawRoundRect(g.get(), dc, track, outline, track_fill, pen_width, 5);
  if (percent == 0.0 || std::isnan(percent)) return;
  if (percent > 100.0) percent = 100.0;

  const int W = track.right - track.left;
  const int H = abs(track.bottom - track.top);
  const int r = end_radius;
  // Whole pixels, rounded down: 50 percent of 200 gives 100, while 0.4 percent gives 0 and leaves
  // just the track. Negative percentages also stop below.
  const int b = int(percent * W) / 100;
  if (b <= 0) return;
  const float left = float(track.left), top = float(track.top);
  auto brush = lumarel::MakeVerticalGradient(RectF(left, top, float(b), float(H)), bar_top,
                                             bar_bottom);

  // Left cap: the left half of an ellipse 2r wide; a bar narrower than r has no cap.
  if (b >= r) {
    GraphicsPath cap;
    cap.AddArc(left, top, float(2 * r), float(H), 90.0f, 180.0f);
    cap.CloseFigure();
    g->FillPath(brush.get(), &cap);
    Pen pen(lumarel::ArgbColor(outline), float(pen_width));
    g->DrawPath(&pen, &cap);
  }
  if (b >= 2 * r) {
    // The body overlaps the left cap by one pixel. With W 200 and r 5, b 100 gives m 95, covering
    // 4 to 99; from b 196 on, m stays 191 and the right cap supplies the rest.
    const int m = b <= W - r ? b - r : W - 2 * r + 1;
    g->FillRectangle(brush.get(), RectF(left + float(r - 1), top, float(m), float(H)));
  }
  if (W - r < b && b <= W) {
    const int k = b - (W - r);
    // The cap widens as the bar nears the end: b 198 gives k 3 and width 5, b 200 gives k 5 and
    // width 9. k reaches W only when r is at least W.
    const int cap_width = k >= W ? 2 * r + 1 : 2 * k - 1;
    GraphicsPath cap;
    cap.AddArc(left + float(W - r - k), top, float(cap_width), float(H), -90.0f, 180.0f);
    cap.CloseFigure();
    g->FillPath(brush.get(), &cap);
  }
}

}  // extern "C"
