/*
 * Paints a two-colour gradient by handing msimg32's GradientFill two opposite corners of the
 * rectangle. The public functions differ only in the mode they pass to Fill, which decides whether
 * the colour changes downwards or across.
 */
#include "toolkit/skins/gradient_fill.h"

namespace {

using GradientFillFunction = BOOL(WINAPI*)(HDC, PTRIVERTEX, ULONG, PVOID, ULONG, ULONG);

TRIVERTEX Vertex(LONG x, LONG y, COLORREF colour) {
  TRIVERTEX vertex = {};
  vertex.x = x;
  vertex.y = y;
  // COLOR16 channels hold the intensity in the high byte, so an 8-bit 0xEE has to become 0xEE00;
  // unshifted it would be almost black.
  vertex.Red = COLOR16(GetRValue(colour) << 8);
  vertex.Green = COLOR16(GetGValue(colour) << 8);
  vertex.Blue = COLOR16(GetBValue(colour) << 8);
  return vertex;
}

void Fill(HDC dc, const RECT& rect, COLORREF first, COLORREF second, ULONG mode) {
  HMODULE library = ::LoadLibraryW(L"msimg32.dll");
  if (library == nullptr) return;
  const auto fill = reinterpret_cast<GradientFillFunction>(
      reinterpret_cast<void*>(::GetProcAddress(library, "GradientFill")));
  if (fill != nullptr) {
    TRIVERTEX vertices[2] = {Vertex(rect.left, rect.top, first),
                             Vertex(rect.right, rect.bottom, second)};
    // Indexes into vertices: upper-left corner first, lower-right second.
    GRADIENT_RECT joined = {0, 1};
    fill(dc, vertices, 2, &joined, 1, mode);
  }
  ::FreeLibrary(library);
}

}  // namespace

void GradientFillV(HDC dc, const RECT& rect, COLORREF top, COLORREF bottom) {
  Fill(dc, rect, top, bottom, GRADIENT_FILL_RECT_V);
}

void GradientFillH(HDC dc, const RECT& rect, COLORREF left, COLORREF right) {
  Fill(dc, rect, left, right, GRADIENT_FILL_RECT_H);
}
