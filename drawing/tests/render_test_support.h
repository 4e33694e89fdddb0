#pragma once
// Drawing calls onto off-screen canvases, with and without a Graphics of the caller's.
#include <functional>

#include "drawing/gdiplus_api.h"
#include "drawing/tests/canvas_test_support.h"

namespace lumarel_test {

using kvtest::Canvas;

// Draws with a null Graphics (the routine makes its own on the DC).
using DrawCall = std::function<void(Gdiplus::Graphics*, HDC)>;
void DrawOn(Canvas& canvas, const DrawCall& call);
// Draws through a Graphics the caller made on the canvas DC.
void DrawWithGraphics(Canvas& canvas, const DrawCall& call);

}  // namespace lumarel_test
