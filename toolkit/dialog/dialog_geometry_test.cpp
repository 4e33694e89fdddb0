/*
 * Checks the maximised placement and the cut-corner region by numbers alone, without opening a
 * window.
 */
#include <gtest/gtest.h>

#include "toolkit/dialog/bk_dialog.h"
#include "toolkit/dialog/round_rect_frame.h"

namespace {

TEST(DialogGeometry, MaximisedDialogCoversTheWorkAreaWithOnePixelToSpare) {
  struct Case {
    RECT monitor, work;
    POINT position, size;
  };
  // Positions count from the monitor's own corner, sizes from the work area: on the second monitor
  // x is 1980 - 1920 - 1 = 59 and the width is 3840 - 1980 + 2 = 1862.
  const Case cases[] = {
      {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, {-1, -1}, {1922, 1042}},
      {{0, 0, 1920, 1080}, {0, 40, 1920, 1080}, {-1, 39}, {1922, 1042}},   // taskbar on top
      {{1920, 0, 3840, 1080}, {1980, 0, 3840, 1080}, {59, -1}, {1862, 1082}},  // second monitor
  };
  for (const Case& c : cases) {
    MINMAXINFO info = {};
    MaximisedPlacement(c.monitor, c.work, info);
    EXPECT_EQ(info.ptMaxPosition.x, c.position.x);
    EXPECT_EQ(info.ptMaxPosition.y, c.position.y);
    EXPECT_EQ(info.ptMaxSize.x, c.size.x);
    EXPECT_EQ(info.ptMaxSize.y, c.size.y);
    EXPECT_EQ(info.ptMaxTrackSize.x, c.size.x);
    EXPECT_EQ(info.ptMaxTrackSize.y, c.size.y);
  }
}

TEST(DialogGeometry, EachCornerLosesThreePixels) {
  HRGN region = MakeRoundedCornerRegion(RECT{0, 0, 800, 563});
  struct Case {
    int x, y;
    bool inside;
  };
  // Right and bottom edges are exclusive, so the last pixel is 799, 562. The top row keeps x from
  // 2 to 797 and the next one from 1 to 798, which loses 2 + 1 = 3 pixels at each corner.
  const Case cases[] = {
      {0, 0, false},     {1, 0, false},     {2, 0, true},      {0, 1, false},   {1, 1, true},
      {0, 2, true},      {797, 0, true},    {798, 0, false},   {799, 1, false}, {798, 1, true},
      {799, 2, true},    {0, 562, false},   {1, 561, true},    {0, 561, false}, {2, 562, true},
      {799, 562, false}, {797, 562, true},  {798, 561, true},  {400, 300, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(::PtInRegion(region, c.x, c.y) != FALSE, c.inside) << c.x << "," << c.y;
  }
  ::DeleteObject(region);
}

}  // namespace
