/*
 * Tests the drop-down list and the tracking tooltip. The row arithmetic is checked on lists that
 * never get a window; the other tests work on real windows over the demo view. Messages go
 * straight to the list with SendMessage, so their effect is complete when the call returns, and
 * the tests then read back the hot row, the capture and the window's place, mapped to view
 * coordinates. The tooltip tests share a fixture that makes a new dialog and tip for each test.
 */
#include "toolkit/items/popup_list.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/support/message_window.h"
#include "toolkit/demo/demo_driver_test_support.h"
#include "toolkit/items/track_tooltip.h"

namespace {

// Pumps messages for about ms milliseconds, so that timers can fire meanwhile; one long Sleep
// would hold them up. The signed difference keeps the loop right when the tick count wraps: until
// 5 and now 0xFFFFFFFB leave 10 still to wait.
void Wait(DWORD ms) {
  const DWORD until = ::GetTickCount() + ms;
  while (int(until - ::GetTickCount()) > 0) {
    guitest::PumpPending();
    ::Sleep(10);
  }
}

// A list of three rows on the demo view, shown with its right edge at 300.
struct ShownList {
  // Declared before the list, so the list is destroyed first, while its parent window still
  // exists.
  guitest::OpenDialog open;
  KPopUpListWnd list;
  ShownList() {
    list.CreateList(open.view());
    for (const wchar_t* row : {L"one", L"two", L"three"}) list.AddRow(row);
    // The width 120 puts the left edge at 180 when the right edge is 300. The height is the first
    // row's top, 5, plus three rows of 23.
    list.SetListRect(RECT{0, 0, 120, 5 + 3 * 23});
    list.ShowAt(300, 100);
  }
};

TEST(PopUpList, RowUnderThePointCountsFromFiveInRowsOfTheHeight) {
  KPopUpListWnd list;
  for (int i = 0; i < 3; ++i) list.AddRow(L"row");
  // Three rows of 23 starting at 5 cover y 5 to 27, 28 to 50 and 51 to 73, so the cases sit on
  // both sides of each outer edge and of the first boundary. With height 1, y 7 is the third row.
  const struct {
    int row_height;
    int y;
    int row;
  } cases[] = {{23, 4, -1}, {23, 5, 0}, {23, 27, 0}, {23, 28, 1}, {23, 73, 2}, {23, 74, -1},
               {23, -30, -1},
               // A height below 1 (a combo whose "pos" gives none) counts as 23.
               {0, 28, 1}, {-5, 27, 0}, {-5, 74, -1}, {1, 7, 2}};
  for (const auto& c : cases) {
    list.SetRowHeight(c.row_height);
    EXPECT_EQ(list.RowAt(c.y), c.row) << c.row_height << " at " << c.y;
  }
  KPopUpListWnd empty;
  EXPECT_EQ(empty.RowAt(5), -1) << "a list without rows";
}

TEST(PopUpList, ShowsLeftOfTheGivenEdgeAndHidesOnRightClickOrLeavingTheApplication) {
  ShownList shown;
  HWND list = shown.list.hwnd();
  ASSERT_TRUE(::IsWindowVisible(list));
  RECT place;
  ::GetWindowRect(list, &place);
  ::MapWindowPoints(HWND_DESKTOP, shown.open.view(), reinterpret_cast<POINT*>(&place), 2);
  EXPECT_EQ(place.left, 180);
  EXPECT_EQ(place.right, 300);
  EXPECT_EQ(place.top, 100);
  EXPECT_EQ(::GetCapture(), list);
  ::SendMessageW(list, WM_RBUTTONDOWN, 0, MAKELPARAM(10, 10));
  EXPECT_FALSE(::IsWindowVisible(list));
  EXPECT_NE(::GetCapture(), list);
  // The right click has hidden the list, so it is shown again. WM_ACTIVATEAPP with 1 must leave it
  // alone; with 0 the application is being left.
  shown.list.ShowAt(300, 100);
  ::SendMessageW(list, WM_ACTIVATEAPP, 1, 0);
  EXPECT_TRUE(::IsWindowVisible(list));
  ::SendMessageW(list, WM_ACTIVATEAPP, 0, 0);
  EXPECT_FALSE(::IsWindowVisible(list));
}

TEST(PopUpList, MouseMakesTheHotRowAndTheWheelKeepsItInside) {
  ShownList shown;
  HWND list = shown.list.hwnd();
  // The wheel distance is the high word of wParam. Cutting it to a WORD keeps the sign in those 16
  // bits: -120 becomes 0xFF88.
  const WPARAM up = MAKEWPARAM(0, WHEEL_DELTA), down = MAKEWPARAM(0, WORD(-WHEEL_DELTA));
  ::SendMessageW(list, WM_MOUSEWHEEL, down, 0);
  EXPECT_EQ(shown.list.hot_row(), -1) << "no hot row: nothing moves";
  ::SendMessageW(list, WM_MOUSEMOVE, 0, MAKELPARAM(10, 30));
  // (30 - 5) / 23 is 1, the second row.
  EXPECT_EQ(shown.list.hot_row(), 1);
  ::SendMessageW(list, WM_MOUSEWHEEL, down, 0);
  ::SendMessageW(list, WM_MOUSEWHEEL, down, 0);
  // Two steps down from row 1 would reach 3, but the last row is 2. The three steps up that follow
  // would likewise end at -1 and must stop at 0.
  EXPECT_EQ(shown.list.hot_row(), 2);
  for (int i = 0; i < 3; ++i) ::SendMessageW(list, WM_MOUSEWHEEL, up, 0);
  EXPECT_EQ(shown.list.hot_row(), 0);
  ::SendMessageW(list, WM_LBUTTONDOWN, 0, MAKELPARAM(10, 2));
  EXPECT_FALSE(::IsWindowVisible(list));
  EXPECT_EQ(shown.list.hot_row(), -1) << "a click above y 5 chooses nothing";
}

struct Tooltip : ::testing::Test {
  // Mutable so that the const Place() can ask it for the view; declared before the tip so that it
  // outlives it.
  mutable guitest::OpenDialog open;
  KTrackTooltip tip;
  void SetUp() override { tip.CreateTip(open.view()); }
  RECT Place() const {
    RECT rect;
    ::GetWindowRect(tip.hwnd(), &rect);
    ::MapWindowPoints(HWND_DESKTOP, open.view(), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
  }
};

TEST_F(Tooltip, WideTextIs188PixelsAndOneLineTaller) {
  const std::wstring short_text = L"Tip";
  tip.TrackTip(POINT{100, 100}, &short_text, -1);
  const RECT one_line = Place();
  EXPECT_TRUE(tip.shown());
  const std::wstring wide(80, L'W');
  tip.TrackTip(POINT{100, 100}, &wide, -1);
  const RECT wrapped = Place();
  EXPECT_EQ(wrapped.right - wrapped.left, 188);
  EXPECT_EQ(wrapped.bottom - wrapped.top, one_line.bottom - one_line.top + 15);
  // Texts that must still paint and end: empty, 10,000 characters, one over-wide character.
  for (const std::wstring& text : {std::wstring(), std::wstring(10000, L'x'),
                                   std::wstring(1, L'\x5B8B')}) {
    tip.TrackTip(POINT{100, 100}, &text, -1);
    ::UpdateWindow(tip.hwnd());
    guitest::PumpPending();
  }
  ::SetWindowPos(tip.hwnd(), nullptr, 0, 0, 3, 40, SWP_NOMOVE | SWP_NOZORDER);
  ::InvalidateRect(tip.hwnd(), nullptr, TRUE);
  ::UpdateWindow(tip.hwnd());
}

TEST_F(Tooltip, FollowsMovesOfMoreThanTwoPixels) {
  const std::wstring text = L"Tip";
  // The steps run on one tip, so each distance counts from the last point that moved it. (102,102)
  // is 2 away from (100,100) and is ignored; (103,100) is 3 away and moves the tip, and becomes
  // the point the next two are measured from. The tip stands 16 right of and below the point.
  const struct {
    POINT point;
    POINT place;
  } steps[] = {{{100, 100}, {116, 116}},
               {{102, 102}, {116, 116}},
               {{103, 100}, {119, 116}},
               {{103, 98}, {119, 116}},
               {{103, 97}, {119, 113}}};
  for (const auto& step : steps) {
    tip.TrackTip(step.point, &text, 7);
    const RECT place = Place();
    EXPECT_EQ(place.left, step.place.x) << step.point.x << "," << step.point.y;
    EXPECT_EQ(place.top, step.place.y) << step.point.x << "," << step.point.y;
  }
  const std::wstring other = L"Another";
  tip.TrackTip(POINT{103, 97}, &other, 7);
  EXPECT_EQ(tip.text(), L"Tip") << "the same id keeps its text";
  tip.TrackTip(POINT{103, 97}, nullptr, 8);
  EXPECT_EQ(tip.text(), L"Tip") << "no text changes nothing";
}

TEST_F(Tooltip, HidingWithTheDelayKeepsItWhenShownAgainInTime) {
  const std::wstring text = L"Tip";
  tip.SetAutoHide(true, 500);
  tip.TrackTip(POINT{100, 100}, &text, -1);
  tip.ShowTip(false);
  EXPECT_TRUE(::IsWindowVisible(tip.hwnd()));
  Wait(200);
  tip.ShowTip(true);
  // Longer than the whole delay, so a hide still pending from the first ShowTip(false) would have
  // happened by now.
  Wait(600);
  EXPECT_TRUE(::IsWindowVisible(tip.hwnd())) << "shown again within 500 ms";
  tip.ShowTip(false);
  EXPECT_TRUE(kvtest::pump_until([&] { return !::IsWindowVisible(tip.hwnd()); })) << "hidden after the delay";
  tip.SetAutoHide(false, 500);
  tip.ShowTip(true);
  tip.ShowTip(false);
  EXPECT_FALSE(::IsWindowVisible(tip.hwnd())) << "without the delay at once";
}

}  // namespace
