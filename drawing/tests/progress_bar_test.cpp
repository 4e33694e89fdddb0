#include <gtest/gtest.h>

#include "drawing/lumarel.h"
#include "drawing/tests/render_test_support.h"

using lumarel_test::Canvas;

namespace {

constexpr RECT kTrack = {10, 10, 110, 24};  // 100 wide

void DrawBar(Canvas& canvas, double percent, int radius = 6) {
  lumarel_test::DrawOn(canvas, [&](auto* g, HDC dc) {
    DrawProcessBar(g, dc, kTrack, 0xFF808080, 0xFFFFFF, 0x00C000, 0x006000, percent, 1, radius);
  });
}

void DrawTrackOnly(Canvas& canvas) {
  lumarel_test::DrawOn(canvas, [](auto* g, HDC dc) {
    DrawRoundRect(g, dc, kTrack, 0xFF808080, 0xFFFFFF, 1, 5);
  });
}

TEST(DrawProcessBar, PercentagesThatDrawOnlyTheTrack) {
  Canvas track(120, 34);
  DrawTrackOnly(track);
  // 0 stops after the track; 3 of 100 pixels with radius 6 is narrower than the cap; negative
  // values give no bar.
  for (double percent : {0.0, 3.0, -20.0}) {
    Canvas bar(120, 34);
    DrawBar(bar, percent);
    EXPECT_TRUE(bar.same_pixels(track)) << percent;
  }
}

TEST(DrawProcessBar, AboveHundredCountsAsHundred) {
  Canvas full(120, 34), over(120, 34);
  DrawBar(full, 100.0);
  DrawBar(over, 250.0);
  EXPECT_TRUE(full.same_pixels(over));
}

TEST(DrawProcessBar, BarLengthFollowsThePercentage) {
  Canvas half(120, 34), track(120, 34);
  DrawBar(half, 50.0);
  DrawTrackOnly(track);
  EXPECT_FALSE(half.same_pixels(track));
  // Green inside the first half of the track, the white track fill beyond it.
  const uint32_t inside = half.pixel(kTrack.left + 30, 17);
  EXPECT_EQ(inside >> 16, 0u);
  EXPECT_GT((inside >> 8) & 0xFF, 0x50u);
  EXPECT_EQ(half.pixel(kTrack.left + 80, 17), 0xFFFFFFu);
}

}  // namespace
