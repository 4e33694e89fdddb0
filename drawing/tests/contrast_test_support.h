#pragma once
// How well text stands out in a screenshot: the WCAG contrast ratio between an area's most
// common colour (its background) and the pixel that differs most from it (the text's ink, which
// anti-aliasing only ever weakens).
#include <windows.h>

#include <cstdint>

#include "drawing/tests/canvas_test_support.h"

namespace kvtest {

// Relative luminance of 0xRRGGBB, 0 (black) to 1 (white).
double Luminance(uint32_t rgb);
// (lighter + 0.05) / (darker + 0.05): 1 for equal colours, 21 for black on white.
double ContrastRatio(uint32_t a, uint32_t b);
// The ratio of the area's background to its strongest ink; 1 when the area has one colour only.
double TextContrast(const Canvas& shot, const RECT& area);

}  // namespace kvtest
