// Text drawing and measuring in the library's fixed font, and the titled group box.
#include "drawing/draw_support.h"
#include "drawing/lumarel.h"

using namespace Gdiplus;
using lumarel::DrawTarget;

namespace {

// Width and height of the text on one line, truncated toward zero.
SIZE MeasureOneLine(Graphics* g, const wchar_t* text, const Font& font,
                    const StringFormat* format) {
  RectF box;
  // The empty layout rectangle sets no width limit, so long text is not wrapped, and -1 makes GDI+
  // read up to the terminating null.
  g->MeasureString(text, -1, &font, RectF(0, 0, 0, 0), format, &box);
  return SIZE{LONG(box.Width), LONG(box.Height)};
}

}  // namespace

extern "C" {

// Alignment 0 starts at the left edge, 1 centres, 2 ends at the right edge, 3 wraps inside rect
// and 4 starts one rect width to the left of it; other values act like 0. The result is the
// measured text size, except for 3, which returns the size of rect. Null text, no target or no
// font gives {0, 0}.
POINT __cdecl DrawGdiText(Graphics* graphics, HDC dc, const wchar_t* text, COLORREF colour,
                          int rendering_hint, int alignment, RECT rect, int font_points,
                          BYTE underline, BYTE bold) {
  if (text == nullptr) return POINT{0, 0};
  DrawTarget g(graphics, dc);
  if (!g) return POINT{0, 0};
  int style = FontStyleRegular;
  if (bold) style |= FontStyleBold;
  if (underline) style |= FontStyleUnderline;
  auto font = lumarel::MakeTextFont(font_points, style);
  if (font == nullptr) return POINT{0, 0};
  SolidBrush brush(lumarel::OpaqueColor(colour));
  // Set before measuring, because the hint can change glyph widths and so the position worked out
  // from them.
  g->SetTextRenderingHint(TextRenderingHint(rendering_hint));

  const SIZE measured = MeasureOneLine(g.get(), text, *font, nullptr);
  const LONG w = measured.cx, h = measured.cy;
  const LONG width = rect.right - rect.left, height = rect.bottom - rect.top;
  if (alignment == 3) {
    StringFormat format(StringFormatFlagsNoClip);
    g->DrawString(text, -1, font.get(), lumarel::BoxOf(rect), &format, &brush);
    return POINT{width, height};
  }
  // For height 60 and text height 14 the text starts 23 below the top. Text taller than rect
  // starts above it, and a height of 0 means rect.top is the exact position.
  const LONG y = height != 0 ? rect.top + (height - h) / 2 : rect.top;
  LONG x = rect.left;
  if (alignment == 1) x = rect.left + (width - w) / 2;
  else if (alignment == 2) x = rect.right - w;
  else if (alignment == 4) x = rect.left - width;
  g->DrawString(text, -1, font.get(), PointF(float(x), float(y)), &brush);
  return POINT{w, h};
}

// Takes GDI+ style bits in font_style, where DrawGdiText has separate flags. To match a drawn
// text, pass the same points, hint and style.
SIZE __cdecl GetStringBox(Graphics* graphics, HDC dc, const wchar_t* text, int font_points,
                          int rendering_hint, int font_style) {
  if (text == nullptr) return SIZE{0, 0};
  DrawTarget g(graphics, dc);
  if (!g) return SIZE{0, 0};
  auto font = lumarel::MakeTextFont(font_points, font_style);
  if (font == nullptr) return SIZE{0, 0};
  g->SetTextRenderingHint(TextRenderingHint(rendering_hint));
  StringFormat format;
  format.SetAlignment(StringAlignmentNear);
  return MeasureOneLine(g.get(), text, *font, &format);
}

// Works in layers: background, frame, a gap in the frame's top edge, then the title over the gap.
// The order matters, since each layer paints over the one before. Nested calls receive g.get(), so
// they all draw through one Graphics.
void __cdecl DrawGroupBox(Graphics* graphics, HDC dc, RECT rect, COLORREF frame,
                          COLORREF background, int pen_width, const wchar_t* title,
                          int rendering_hint, int font_points, COLORREF title_colour) {
  DrawTarget g(graphics, dc);
  if (!g) return;
  g->SetSmoothingMode(SmoothingModeHighQuality);
  // A null title becomes an empty caption, so the calls below get a valid pointer and the frame is
  // still drawn.
  const wchar_t* caption = title != nullptr ? title : L"";
  DrawRect(g.get(), dc, rect, background, background);
  const SIZE box = GetStringBox(g.get(), dc, caption, font_points, rendering_hint, FontStyleBold);
  // Moving the frame in by half the text height lets its top edge run through the middle of the
  // title: a height of 15 gives 7.
  const LONG half = box.cy / 2;
  const RECT frame_rect = {rect.left + half, rect.top + half, rect.right - half,
                           rect.bottom - half};
  DrawRoundRect(g.get(), dc, frame_rect, frame, background, pen_width, 5);
  // Erase the frame's top edge where the title goes.
  DrawLine(g.get(), dc, POINT{rect.left + half + 10, rect.top + half},
           POINT{rect.left + half + box.cx, rect.top + half}, background, pen_width + 1);
  // A rectangle without width or height is used as a point: with alignment 0 the title's top left
  // corner lands exactly there.
  const RECT title_at = {rect.left + half + 10, rect.top, rect.left + half + 10, rect.top};
  DrawGdiText(g.get(), dc, caption, title_colour, rendering_hint, 0, title_at, font_points, 0, 0);
}

}  // extern "C"
