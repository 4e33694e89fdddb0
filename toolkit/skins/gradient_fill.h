#pragma once
#include <windows.h>

// Two-colour gradients through msimg32's GradientFill, loaded for each call; nothing is drawn when
// the library or its entry point is missing.
void GradientFillV(HDC dc, const RECT& rect, COLORREF top, COLORREF bottom);
void GradientFillH(HDC dc, const RECT& rect, COLORREF left, COLORREF right);
