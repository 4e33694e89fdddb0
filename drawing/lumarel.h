#pragma once
// Lumarel.dll: drawing and text routines on GDI+ shared by the windows of every deliverable.
// The host process starts GDI+ before calling any of them. Each routine draws through the given
// Graphics, or through one of its own made on the device context when the pointer is null.
// Colour arguments named *_argb are GDI+ ARGB values used as given; the others are COLORREF
// values (0x00BBGGRR) drawn opaque.
#include <windows.h>

namespace Gdiplus {
class Graphics;
}

using LumarelArgb = DWORD;

extern "C" {

void __cdecl DrawRoundRect(Gdiplus::Graphics* graphics, HDC dc, RECT rect, COLORREF border,
                           COLORREF fill, int pen_width, int radius);
void __cdecl DrawGradientRoundRect(Gdiplus::Graphics* graphics, HDC dc, RECT rect,
                                   LumarelArgb border_argb, COLORREF top, COLORREF bottom,
                                   int pen_width, int unused);
void __cdecl DrawGradientRect(Gdiplus::Graphics* graphics, HDC dc, COLORREF top, COLORREF bottom,
                              RECT rect, LumarelArgb border_argb, int pen_width);
// head_border is the head strip's outline as ARGB and the joining lines' colour as COLORREF.
void __cdecl DrawGradientRoundRectAndHeadRect(Gdiplus::Graphics* graphics, HDC dc,
                                              COLORREF body_top, COLORREF body_bottom, RECT rect,
                                              LumarelArgb body_border_argb, DWORD head_border,
                                              COLORREF head_top, COLORREF head_bottom, int unused,
                                              int head_height);
void __cdecl DrawGradientRoundRectAndBottomRect(Gdiplus::Graphics* graphics, HDC dc,
                                                COLORREF body_top, COLORREF body_bottom, RECT rect,
                                                LumarelArgb body_border_argb,
                                                LumarelArgb bottom_border_argb, COLORREF bottom_top,
                                                COLORREF bottom_bottom, int unused,
                                                int bottom_height);
void __cdecl DrawLine(Gdiplus::Graphics* graphics, HDC dc, POINT from, POINT to, COLORREF colour,
                      int pen_width);
// Alignment 0 left, 1 centred, 2 right, 3 wrapped inside rect, 4 one rect width left of it.
// Answers the measured text size, or the rectangle's size for alignment 3.
POINT __cdecl DrawGdiText(Gdiplus::Graphics* graphics, HDC dc, const wchar_t* text,
                          COLORREF colour, int rendering_hint, int alignment, RECT rect,
                          int font_points, BYTE underline, BYTE bold);
SIZE __cdecl GetStringBox(Gdiplus::Graphics* graphics, HDC dc, const wchar_t* text,
                          int font_points, int rendering_hint, int font_style);
void __cdecl DrawGroupBox(Gdiplus::Graphics* graphics, HDC dc, RECT rect, COLORREF frame,
                          COLORREF background, int pen_width, const wchar_t* title,
                          int rendering_hint, int font_points, COLORREF title_colour);
// outline is the track's border as COLORREF and the bar's left cap outline as ARGB.
void __cdecl DrawProcessBar(Gdiplus::Graphics* graphics, HDC dc, RECT track, DWORD outline,
                            COLORREF track_fill, COLORREF bar_top, COLORREF bar_bottom,
                            double percent, int pen_width, int end_radius);
void __cdecl FillGradientRect(Gdiplus::Graphics* graphics, HDC dc, COLORREF top, COLORREF bottom,
                              RECT rect);
void __cdecl DrawCheckmark(Gdiplus::Graphics* graphics, HDC dc, POINT start, LumarelArgb colour_argb);
void __cdecl DrawRect(Gdiplus::Graphics* graphics, HDC dc, RECT rect, COLORREF fill,
                      COLORREF border);
void __cdecl DrawSelectedItemRect(Gdiplus::Graphics* graphics, HDC dc, RECT rect, COLORREF fill,
                                  LumarelArgb border_argb);

}  // extern "C"
