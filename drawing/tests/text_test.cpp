/*
 * Checks where DrawGdiText puts its text and what size it returns, and that GetStringBox agrees
 * with it. Most placement checks draw the text a second time with alignment 0 at the expected spot
 * and compare whole canvases, so they do not depend on the exact glyph widths of the font in use.
 */
#include <gtest/gtest.h>

#include "drawing/lumarel.h"
#include "drawing/tests/render_test_support.h"

using lumarel_test::Canvas;

namespace {

constexpr wchar_t kText[] = L"Recovered files";

POINT DrawText(Canvas& canvas, int alignment, RECT rect) {
  POINT size{};
  lumarel_test::DrawOn(canvas, [&](auto* g, HDC dc) {
    // The drawing callback returns nothing, so the size leaves through the captured variable.
    size = DrawGdiText(g, dc, kText, 0x000000, 5, alignment, rect, 9, 0, 0);
  });
  return size;
}

TEST(DrawGdiText, WrappedAlignmentAnswersTheRectangleSize) {
  Canvas canvas(200, 80);
  const POINT size = DrawText(canvas, 3, RECT{10, 10, 60, 70});
  EXPECT_EQ(size.x, 50);
  EXPECT_EQ(size.y, 60);
  EXPECT_GT(canvas.inked_pixels(), 0);
}

TEST(DrawGdiText, ZeroHeightPlacesTheTopAtTheRectangleTop) {
  Canvas probe(200, 80);
  const POINT size = DrawText(probe, 0, RECT{10, 20, 190, 20});
  // A height of 0 would make the second rectangle equal to the first and the comparison below
  // pointless.
  ASSERT_GT(size.y, 0);
  // With a height equal to the text's own, centring puts the top at the same place.
  Canvas same_height(200, 80);
  DrawText(same_height, 0, RECT{10, 20, 190, 20 + size.y});
  EXPECT_TRUE(probe.same_pixels(same_height));
}

TEST(DrawGdiText, HorizontalAlignmentsPlaceTheMeasuredText) {
  Canvas measure(300, 80);
  // The returned size is that of the text, whatever the rectangle, so an empty one serves for
  // measuring.
  const LONG w = DrawText(measure, 0, RECT{0, 0, 0, 0}).x;
  ASSERT_GT(w, 20);
  struct Case {
    int alignment;
    RECT rect;
    LONG expected_left;
  };
  // With w = 90 the first case starts at 100 + (20 - 90) / 2 = 65. The second ends at the right
  // edge, 250. The third starts one rectangle width to the left, 200 - 40 = 160.
  const Case cases[] = {
      {1, RECT{100, 10, 120, 40}, 100 + (20 - w) / 2},  // wider than the rect: starts left of it
      {2, RECT{50, 10, 250, 40}, 250 - w},
      {4, RECT{200, 10, 240, 40}, 160},
  };
  for (const Case& c : cases) {
    Canvas aligned(300, 80), reference(300, 80);
    const POINT size = DrawText(aligned, c.alignment, c.rect);
    EXPECT_EQ(size.x, w);
    DrawText(reference, 0, RECT{c.expected_left, c.rect.top, c.expected_left + w, c.rect.bottom});
    EXPECT_TRUE(aligned.same_pixels(reference)) << "alignment " << c.alignment;
  }
}

TEST(GetStringBox, MeasuresLikeTheDrawnTextAndDrawsNothing) {
  Canvas canvas(200, 80);
  SIZE box{};
  lumarel_test::DrawOn(canvas, [&](auto* g, HDC dc) { box = GetStringBox(g, dc, kText, 9, 5, 0); });
  EXPECT_EQ(canvas.inked_pixels(), 0);
  Canvas drawn(200, 80);
  const POINT size = DrawText(drawn, 0, RECT{0, 0, 0, 0});
  EXPECT_EQ(box.cx, size.x);
  EXPECT_EQ(box.cy, size.y);
  SIZE longer{};
  lumarel_test::DrawOn(canvas, [&](auto* g, HDC dc) {
    longer = GetStringBox(g, dc, L"Recovered files and folders", 9, 5, 0);
  });
  EXPECT_GT(longer.cx, box.cx);
}

TEST(DrawGdiText, NullTextDrawsNothing) {
  Canvas canvas(100, 40);
  // Starts at 1 so that a 0 afterwards must come from the call.
  POINT size{1, 1};
  lumarel_test::DrawOn(canvas, [&](auto* g, HDC dc) {
    size = DrawGdiText(g, dc, nullptr, 0, 5, 0, RECT{0, 0, 100, 40}, 9, 0, 0);
  });
  EXPECT_EQ(size.x, 0);
  EXPECT_EQ(canvas.inked_pixels(), 0);
}

}  // namespace
