/*
 * Drives a real button inside a visible popup window and checks it by the pixels it shows, its
 * flags and the ids its callbacks record. The fixture parks the cursor away from the button before
 * each test; Hover and Send then supply the mouse input, and Pump lets the posted messages and
 * timer ticks run. Because the button polls the real cursor, the tests move it as well as sending
 * messages.
 */
#include "shell/image_button.h"

#include <gtest/gtest.h>

#include <vector>

#include "shell/shell_test_support.h"
#include "testing/support/message_window.h"
#include "toolkit/style/bk_style.h"
#include "toolkit/window/window_base.h"

namespace {

constexpr int kHelpImages = 207;
// The colours expected at kFace from images 207, 208 and 209.
constexpr uint32_t kNormal = 0x3B8E3B, kHover = 0x4CAF4C, kPressed = 0x2A6B2A;
// Inside the opaque part of the 80 x 34 image, whose transparent border is 10 pixels wide at the
// sides and 6 above and below.
constexpr POINT kFace = {15, 10};

// Global because the button's callbacks are plain function pointers, so the lambdas that fill it
// cannot capture the fixture.
struct Calls {
  std::vector<int> presses, releases;
} calls;

// A plain top-level window holding one button at (10, 10).
class ImageButton : public ::testing::Test {
 protected:
  void SetUp() override {
    calls = {};
    kvw::RegisterClassOnce(L"Korvalen.ButtonTestHost", 0, nullptr,
                           reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    const RECT place = {0, 0, 300, 120};
    host_.CreateBoundWindow(L"Korvalen.ButtonTestHost", nullptr, &place, L"buttons",
                            WS_POPUP | WS_VISIBLE, 0, 0);
    ::MoveWindow(host_.hwnd(), 0, 0, 300, 120, TRUE);
    // The empty caption keeps black pixels out of the picture until a test sets a text.
    button_ = std::make_unique<qmxButton>(host_.hwnd(), L"", kHelpImages);
    button_->SetPosition(10, 10, 80, 34, 7);
    button_->SetVisible(true);
    button_->on_press = [](qmxButton*, int id) { calls.presses.push_back(id); };
    button_->on_release = [](qmxButton*, int id) { calls.releases.push_back(id); };
    ::SetCursorPos(500, 500);
    // Lets the window settle with the cursor at (500, 500), outside the 300 x 120 host.
    shelltest::Pump(30);
  }
  void TearDown() override {
    // The button goes first, while its parent window still exists.
    button_.reset();
    ::DestroyWindow(host_.hwnd());
    shelltest::Pump();
  }
  uint32_t Face() { return shelltest::Shot(button_->hwnd())->pixel(kFace.x, kFace.y); }
  // Both steps are needed: WM_MOUSEMOVE starts the tracking, and the cursor must really be over
  // the button or the next timer tick would post a leave.
  void Hover() {
    POINT screen = kFace;
    ::ClientToScreen(button_->hwnd(), &screen);
    ::SetCursorPos(screen.x, screen.y);
    ::SendMessageW(button_->hwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(kFace.x, kFace.y));
    shelltest::Pump(30);
  }
  // SendMessage returns after the handler has run, so the flags and callback records can be
  // checked straight away.
  void Send(UINT msg) { ::SendMessageW(button_->hwnd(), msg, 0, MAKELPARAM(kFace.x, kFace.y)); }

  class Host : public kvw::WindowBase {
   public:
    KV_BEGIN_MSG_MAP(Host)
    KV_END_MSG_MAP()
  } host_;
  std::unique_ptr<qmxButton> button_;
};

TEST_F(ImageButton, StatesByPixelAndCallbacks) {
  EXPECT_EQ(Face(), kNormal);
  Hover();
  EXPECT_EQ(Face(), kHover);
  Send(WM_LBUTTONDOWN);
  EXPECT_EQ(Face(), kPressed);
  Send(WM_LBUTTONUP);
  // The release clears only the pressed state; the cursor is still inside, so hover shows and not
  // normal.
  EXPECT_EQ(Face(), kHover);
  EXPECT_EQ(calls.presses, std::vector<int>{7});
  EXPECT_EQ(calls.releases, std::vector<int>{7});
  // The second click of a quick pair is a double click: no callback.
  Send(WM_LBUTTONDBLCLK);
  // The double click did not set pressed_, so this button-up returns before the callback and the
  // count stays at one.
  Send(WM_LBUTTONUP);
  EXPECT_EQ(calls.releases.size(), 1u);
}

TEST_F(ImageButton, LeavingWhilePressedReturnsToNormalWithoutRelease) {
  Hover();
  Send(WM_LBUTTONDOWN);
  ::SetCursorPos(500, 500);
  // The leave arrives from the system in its own time.
  EXPECT_TRUE(kvtest::pump_until([&] { return !button_->mouse_inside(); }));
  // The leave handler clears both flags together, so the wait on mouse_inside covers this one too.
  EXPECT_FALSE(button_->pressed());
  EXPECT_EQ(Face(), kNormal);
  Send(WM_LBUTTONUP);
  EXPECT_TRUE(calls.releases.empty());
}

TEST_F(ImageButton, DisabledButtonIgnoresTheMouseAndGreysItsCaption) {
  button_->SetText(L"HELP ME");
  button_->SetEnabled(false);
  // OnMouseMove returns at once while disabled, so neither the timer nor the capture starts.
  Hover();
  EXPECT_EQ(Face(), kNormal);
  Send(WM_LBUTTONDOWN);
  Send(WM_LBUTTONUP);
  EXPECT_TRUE(calls.presses.empty());
  EXPECT_TRUE(calls.releases.empty());
  // Counts exact matches over the whole 80 x 34 button. Smoothed glyph edges have blended colours,
  // so the checks ask for more than five pixels and not for an exact number.
  auto count = [&](uint32_t colour) {
    const auto shot = shelltest::Shot(button_->hwnd());
    int n = 0;
    for (int y = 0; y < 34; ++y) {
      for (int x = 0; x < 80; ++x) n += shot->pixel(x, y) == colour;
    }
    return n;
  };
  EXPECT_GT(count(0x808080), 5);
  EXPECT_EQ(count(0x000000), 0);
  button_->SetEnabled(true);
  ::SetCursorPos(500, 500);
  // The cursor has been moved away, so the counts below are taken from the button at rest.
  shelltest::Pump(40);
  EXPECT_EQ(count(0x808080), 0);
  EXPECT_GT(count(0x000000), 5);
}

TEST_F(ImageButton, ImageIsStretchedToTheButton) {
  // 115 x 29 images fill 120 x 34 buttons.
  button_->SetPosition(10, 10, 120, 34, 7);
  // The width grows by 120 / 80 = 1.5, so the left border of 10 becomes 15 and the face's right
  // edge at 70 becomes 105. The samples at 16 and 103 lie just inside, and 106 lies outside.
  const auto shot = shelltest::Shot(button_->hwnd());
  // The help image is 80 x 34 with a transparent border of 10 pixels left and right and 6 above
  // and below: stretched to 120, its face spans 15..104.
  EXPECT_EQ(shot->pixel(16, 17), kNormal);
  EXPECT_EQ(shot->pixel(103, 17), kNormal);
  EXPECT_NE(shot->pixel(106, 17), kNormal);
}

TEST_F(ImageButton, MissingImageDrawsOnlyTheCaption) {
  // No PNG has this id, so RenderFace skips the image but still draws the caption.
  qmxButton plain(host_.hwnd(), L"HELP ME", 4242);
  plain.SetPosition(100, 10, 80, 34, 8);
  plain.SetVisible(true);
  shelltest::Pump(20);
  const auto shot = shelltest::Shot(plain.hwnd());
  int black = 0, face = 0;
  for (int y = 0; y < 34; ++y) {
    for (int x = 0; x < 80; ++x) {
      // Each comparison adds 0 or 1.
      black += shot->pixel(x, y) == 0;
      face += shot->pixel(x, y) == kNormal;
    }
  }
  EXPECT_GT(black, 5);
  EXPECT_EQ(face, 0);
}

TEST_F(ImageButton, EachChangeOfCaptionOrSizeShowsAtTheNextPaint) {
  const auto black = [&] {
    const auto shot = shelltest::Shot(button_->hwnd());
    int n = 0;
    for (int y = 0; y < shot->height(); ++y) {
      for (int x = 0; x < shot->width(); ++x) n += shot->pixel(x, y) == 0;
    }
    return n;
  };
  // The bare image has no pure black, so the later counts come from the caption alone.
  EXPECT_EQ(black(), 0);
  button_->SetText(L"HELP ME");
  // The lengths are compared, not fixed counts, since the exact pixels depend on how the font is
  // rendered. A face kept from the longer text would make the two counts equal.
  const int long_caption = black();
  button_->SetText(L"I");
  const int short_caption = black();
  EXPECT_GT(short_caption, 0);
  EXPECT_LT(short_caption, long_caption);
  button_->SetPosition(10, 10, 120, 34, 7);
  EXPECT_EQ(shelltest::Shot(button_->hwnd())->pixel(103, 17), kNormal);  // stretched anew
}

}  // namespace
