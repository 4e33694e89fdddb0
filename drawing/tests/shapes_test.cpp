/*
 * Runs the drawing routines on small white canvases and checks the resulting pixels. A table of
 * calls feeds one parameterised test, which compares drawing with and without a caller's Graphics.
 * The remaining tests pin down single rules: how the two colour forms are read, when an outline
 * appears, which way gradients run and how corners are cut. Expected colours are written as
 * 0xRRGGBB, while COLORREF arguments hold red in the low byte.
 */
#include <gtest/gtest.h>

#include <string>

#include "drawing/lumarel.h"
#include "drawing/tests/render_test_support.h"

using lumarel_test::Canvas;
using lumarel_test::DrawCall;

namespace {

// On the 100 by 70 canvases this leaves a margin of 10 on every side, so the outer half of an
// outline is still on the canvas. The centre is (50, 35), which the colour checks read.
constexpr RECT kBox = {10, 10, 90, 60};

struct NamedCall {
  const char* name;
  DrawCall call;
};

// A routine added here is covered by the parameterised test without further code. Its call must
// leave at least one pixel that is not white, and its name must be unique and made of letters,
// digits or underscores, because it becomes part of the test name.
const NamedCall kEveryRoutine[] = {
    {"DrawRoundRect", [](auto* g, HDC dc) { DrawRoundRect(g, dc, kBox, 0x0000FF, 0x00FF00, 2, 6); }},
    {"DrawGradientRoundRect",
     [](auto* g, HDC dc) { DrawGradientRoundRect(g, dc, kBox, 0xFF000080, 0xFF0000, 0x00FFFF, 1, 0); }},
    {"DrawGradientRect",
     [](auto* g, HDC dc) { DrawGradientRect(g, dc, 0xFF0000, 0x00FFFF, kBox, 0xFF800000, 2); }},
    {"DrawGradientRoundRectAndHeadRect",
     [](auto* g, HDC dc) {
       DrawGradientRoundRectAndHeadRect(g, dc, 0xEEEEEE, 0xCCCCCC, kBox, 0xFF404040, 0xFF804020,
                                        0xFFCC88, 0xCC8844, 0, 20);
     }},
    {"DrawGradientRoundRectAndBottomRect",
     [](auto* g, HDC dc) {
       DrawGradientRoundRectAndBottomRect(g, dc, 0xEEEEEE, 0xCCCCCC, kBox, 0xFF404040, 0xFF204080,
                                          0x88CCFF, 0x4488CC, 0, 15);
     }},
    {"DrawLine", [](auto* g, HDC dc) { DrawLine(g, dc, POINT{5, 5}, POINT{95, 65}, 0x0000FF, 3); }},
    {"DrawGdiText",
     [](auto* g, HDC dc) { DrawGdiText(g, dc, L"Korvalen", 0x000000, 5, 0, kBox, 9, 0, 1); }},
    {"DrawGroupBox",
     [](auto* g, HDC dc) {
       DrawGroupBox(g, dc, kBox, 0x808080, 0xF0F0F0, 1, L"Group", 5, 9, 0xA56428);
     }},
    {"DrawProcessBar",
     [](auto* g, HDC dc) {
       DrawProcessBar(g, dc, kBox, 0xFF808080, 0xFFFFFF, 0x00FF00, 0x008000, 60.0, 1, 6);
     }},
    {"FillGradientRect",
     [](auto* g, HDC dc) { FillGradientRect(g, dc, 0xFF0000, 0x0000FF, kBox); }},
    {"DrawCheckmark", [](auto* g, HDC dc) { DrawCheckmark(g, dc, POINT{20, 30}, 0xFF008000); }},
    {"DrawRect", [](auto* g, HDC dc) { DrawRect(g, dc, kBox, 0x00FF00, 0x0000FF); }},
    {"DrawSelectedItemRect",
     [](auto* g, HDC dc) { DrawSelectedItemRect(g, dc, kBox, 0xFFE0C0, 0xFF3060A0); }},
};

// GoogleTest finds this by argument type and prints the routine's name in place of the raw bytes
// of the struct.
void PrintTo(const NamedCall& call, std::ostream* out) { *out << call.name; }

class EveryRoutine : public ::testing::TestWithParam<NamedCall> {};

// A routine given no Graphics draws through one of its own on the DC, with the same result.
TEST_P(EveryRoutine, OwnGraphicsDrawsLikeTheCallers) {
  Canvas own(100, 70), given(100, 70);
  lumarel_test::DrawOn(own, GetParam().call);
  lumarel_test::DrawWithGraphics(given, GetParam().call);
  // Two blank canvases would also compare equal, so the routine must first be shown to have drawn
  // something.
  EXPECT_GT(own.inked_pixels(), 0);
  EXPECT_TRUE(own.same_pixels(given));
}

INSTANTIATE_TEST_SUITE_P(Lumarel, EveryRoutine, ::testing::ValuesIn(kEveryRoutine),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ColourForms, ColorrefIsDrawnOpaqueWithTheTopByteIgnored) {
  struct Case {
    COLORREF fill;
    uint32_t rgb;
  };
  // COLORREF is 0x00BBGGRR. In 0x12345678 red is 0x78, green 0x56 and blue 0x34, which reads back
  // as 0x785634, and the 0x12 is dropped.
  for (const Case c : {Case{0x00FF0000, 0x0000FF}, Case{0x12345678, 0x785634},
                       Case{0x000000FF, 0xFF0000}}) {
    Canvas canvas(100, 70);
    // Fill and border share the colour, and the pixel read is at the centre, away from any blended
    // edge.
    lumarel_test::DrawOn(canvas, [&](auto* g, HDC dc) { DrawRect(g, dc, kBox, c.fill, c.fill); });
    EXPECT_EQ(canvas.pixel(50, 35), c.rgb) << std::hex << c.fill;
  }
}

TEST(ColourForms, ArgbKeepsItsAlpha) {
  Canvas clear(100, 70), solid(100, 70);
  // Both calls ask for the same red and differ only in alpha, 0x00 against 0xFF, so the alpha
  // alone decides whether ink appears.
  lumarel_test::DrawOn(clear, [](auto* g, HDC dc) { DrawCheckmark(g, dc, POINT{20, 30}, 0x00FF0000); });
  lumarel_test::DrawOn(solid, [](auto* g, HDC dc) { DrawCheckmark(g, dc, POINT{20, 30}, 0xFFFF0000); });
  EXPECT_EQ(clear.inked_pixels(), 0);
  EXPECT_GT(solid.inked_pixels(), 0);
}

TEST(GradientRect, PenWidthZeroDrawsNoOutline) {
  Canvas no_pen(100, 70), fill_only(100, 70), with_pen(100, 70);
  lumarel_test::DrawOn(no_pen, [](auto* g, HDC dc) {
    DrawGradientRect(g, dc, 0xFF0000, 0x00FFFF, kBox, 0xFF000000, 0);
  });
  // FillGradientRect has no outline at all, which makes it the reference for what a zero pen width
  // should leave.
  lumarel_test::DrawOn(fill_only,
                       [](auto* g, HDC dc) { FillGradientRect(g, dc, 0xFF0000, 0x00FFFF, kBox); });
  lumarel_test::DrawOn(with_pen, [](auto* g, HDC dc) {
    DrawGradientRect(g, dc, 0xFF0000, 0x00FFFF, kBox, 0xFF000000, 4);
  });
  EXPECT_TRUE(no_pen.same_pixels(fill_only));
  EXPECT_FALSE(with_pen.same_pixels(fill_only));
  // The outline's outer half stays outside the fill: black just left of the box.
  EXPECT_EQ(with_pen.pixel(kBox.left - 1, 35), 0x000000u);
}

TEST(GradientRect, RunsFromTheTopColourToTheBottomColour) {
  Canvas canvas(100, 70);
  lumarel_test::DrawOn(canvas, [](auto* g, HDC dc) { FillGradientRect(g, dc, 0xFF0000, 0x0000FF, kBox); });
  // The bottom edge of a RECT is exclusive, so the last filled row is bottom - 1. Over 50 rows a
  // channel changes by about 5 per row, and the limits below leave room for several rows of drift.
  const uint32_t top = canvas.pixel(50, kBox.top), bottom = canvas.pixel(50, kBox.bottom - 1);
  // COLORREF 0xFF0000 is blue, 0x0000FF red.
  EXPECT_GT(top & 0xFF, 0xE0u);
  EXPECT_LT(top >> 16, 0x20u);
  EXPECT_GT(bottom >> 16, 0xE0u);
  EXPECT_LT(bottom & 0xFF, 0x20u);
}

TEST(GradientRoundRect, RadiusIsFixedAndTheLastArgumentUnread) {
  Canvas zero(100, 70), other(100, 70);
  lumarel_test::DrawOn(zero, [](auto* g, HDC dc) {
    DrawGradientRoundRect(g, dc, kBox, 0xFF000080, 0xFF0000, 0x00FFFF, 1, 0);
  });
  lumarel_test::DrawOn(other, [](auto* g, HDC dc) {
    DrawGradientRoundRect(g, dc, kBox, 0xFF000080, 0xFF0000, 0x00FFFF, 1, 30);
  });
  // Only the last argument differs between the calls, so any use of it as a radius would show at
  // the corners.
  EXPECT_TRUE(zero.same_pixels(other));
}

TEST(RoundRect, CornersAreLeftOutsideTheArc) {
  Canvas canvas(100, 70);
  lumarel_test::DrawOn(canvas, [](auto* g, HDC dc) { DrawRoundRect(g, dc, kBox, 0x0000FF, 0x00FF00, 1, 10); });
  // With radius 10 the corner arc is centred on (20, 20). Pixel (11, 11) is about 12.7 away from
  // it, beyond arc and pen, and stays white.
  EXPECT_EQ(canvas.pixel(kBox.left + 1, kBox.top + 1), 0xFFFFFFu);
  EXPECT_EQ(canvas.pixel(50, 35), 0x00FF00u);
}

}  // namespace
