#include "shell/splash_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drawing/tests/contrast_test_support.h"
#include "shell/main_dialog.h"
#include "shell/shell_test_support.h"
#include "toolkit/resources/language_files.h"

namespace {

// The three components of a grey are equal, so these values read the same as a COLORREF and as
// 0xRRGGBB.
constexpr uint32_t kTitleGrey = 0xC8C8C8, kStatusGrey = 0x808080;
constexpr uint32_t kPlainPanel = 0x0E131A;
// The test Resource.dll's picture: a header-blue band over a near-black body.
constexpr uint32_t kPictureBand = 0x1F4E79, kPictureBody = 0x0E131A;

std::wstring TextOf(HWND window) {
  wchar_t text[256] = L"";
  ::GetWindowTextW(window, text, 256);
  return text;
}

// One exact match is enough, because smoothed glyph edges blend with the background and cannot be
// compared. The right and bottom edges are excluded.
bool AnyPixelIn(const kvtest::Canvas& shot, RECT area, uint32_t colour) {
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      if (shot.pixel(x, y) == colour) return true;
    }
  }
  return false;
}

// The title and the status line stand out from the picture behind them.
void ExpectReadableTexts(const kvtest::Canvas& shot) {
  // The areas repeat the text rectangles in Paint; the status area reaches to the window's right
  // edge.
  EXPECT_GE(kvtest::TextContrast(shot, {120, 239, 300, 269}), 4.5) << "title";
  EXPECT_GE(kvtest::TextContrast(shot, {240, 160, shot.width(), 230}), 4.5) << "status";
}

class Splash : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copies left by an interrupted run would change which modules and which picture are found.
    shelltest::Clean();
    // Paint draws the title only when its string is found, so a language is loaded first.
    LoadLanguageFile(kDefaultLanguageId);
  }
  void TearDown() override {
    HideSplash();
    shelltest::Pump();
    shelltest::Clean();
  }
};

TEST_F(Splash, LaterCallsChangeTheTextOfOneWindowUntilHidden) {
  ShowSplash(nullptr, L"first", 0);
  HWND window = SplashWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(::IsWindowVisible(window));
  EXPECT_TRUE(::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
  ShowSplash(nullptr, L"second", 0);
  // The same handle shows that the window was reused, not made again.
  EXPECT_EQ(SplashWindow(), window);
  EXPECT_EQ(TextOf(window), L"second");
  HideSplash();
  EXPECT_EQ(SplashWindow(), nullptr);
  EXPECT_FALSE(::IsWindow(window));
  HideSplash();  // none: nothing happens
}

TEST_F(Splash, ItsTimeClosesIt) {
  const DWORD shown = ::GetTickCount();
  // The loop below has to pump, because the splash closes only when its timer message is
  // dispatched. It gives up after 10 seconds.
  ShowSplash(nullptr, L"timed", 2000);
  while (SplashWindow() != nullptr && ::GetTickCount() - shown < 10000) shelltest::Pump(10);
  EXPECT_EQ(SplashWindow(), nullptr);
  EXPECT_GE(::GetTickCount() - shown, 1950u);  // not before its time (tick resolution aside)
}

TEST_F(Splash, ClickOrKeyClosesItAndTheNextCallMakesANewOne) {
  // SendMessageW returns after the window procedure has run, so the handle is already dead when it
  // is checked, and the next round needs a new window.
  for (const UINT msg : {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_KEYDOWN, WM_NCLBUTTONDOWN}) {
    ShowSplash(nullptr, L"closing", 0);
    HWND window = SplashWindow();
    ASSERT_NE(window, nullptr);
    ::SendMessageW(window, msg, 0, 0);
    EXPECT_EQ(SplashWindow(), nullptr) << msg;
    EXPECT_FALSE(::IsWindow(window)) << msg;
  }
  ShowSplash(nullptr, L"again", 0);
  EXPECT_NE(SplashWindow(), nullptr);
}

TEST_F(Splash, WithoutResourceDllAPlainPanelShowsTitleAndStatus) {
  ShowSplash(nullptr, L"Loading Home.dll......", 0);
  HWND window = SplashWindow();
  ASSERT_NE(window, nullptr);
  RECT client;
  ::GetClientRect(window, &client);
  EXPECT_EQ(client.right, kPlainSplashSize.cx);
  EXPECT_EQ(client.bottom, kPlainSplashSize.cy);
  const auto shot = shelltest::Shot(window);
  EXPECT_EQ(shot->pixel(5, 5), kPlainPanel);
  EXPECT_TRUE(AnyPixelIn(*shot, {120, 239, 300, 269}, kTitleGrey));
  EXPECT_TRUE(AnyPixelIn(*shot, {240, 160, 480, 230}, kStatusGrey));
  // The status rectangle starts at y 160, so its grey must not appear in the rows above 150.
  EXPECT_FALSE(AnyPixelIn(*shot, {0, 0, 480, 150}, kStatusGrey));
  ExpectReadableTexts(*shot);
}

TEST_F(Splash, TheOemPictureGivesItsSizeAndBackground) {
  shelltest::PlaceStandin(L"standin_resources.dll", L"Resource.dll");
  ShowSplash(nullptr, L"Loading Home.dll......", 0);
  HWND window = SplashWindow();
  ASSERT_NE(window, nullptr);
  RECT client;
  ::GetClientRect(window, &client);
  EXPECT_EQ(client.right, 500);
  EXPECT_EQ(client.bottom, 300);
  const auto shot = shelltest::Shot(window);
  EXPECT_EQ(shot->pixel(10, 10), kPictureBand);
  EXPECT_EQ(shot->pixel(10, 100), kPictureBody);
  EXPECT_EQ(shot->pixel(490, 290), kPictureBody);
  EXPECT_TRUE(AnyPixelIn(*shot, {120, 239, 300, 269}, kTitleGrey));
  EXPECT_TRUE(AnyPixelIn(*shot, {240, 160, 500, 230}, kStatusGrey));
  ExpectReadableTexts(*shot);
  // Centred on the screen.
  RECT frame;
  ::GetWindowRect(window, &frame);
  // The left edge plus half of 500 is the centre; the tolerance of 1 covers integer halving.
  EXPECT_NEAR(frame.left + 250, ::GetSystemMetrics(SM_CXSCREEN) / 2, 1);
  EXPECT_NEAR(frame.top + 150, ::GetSystemMetrics(SM_CYSCREEN) / 2, 1);
}

TEST_F(Splash, TheMainWindowShowsEachLoadingStepAndHidesItAtTheEnd) {
  const wchar_t* const modules[] = {L"Home.dll",    L"Pellaton.dll", L"Morsvik.dll",
                                    L"Talmero.dll", L"Birkend.dll",  L"Soldrane.dll",
                                    L"Quenmar.dll", L"Strandex.dll", L"Velmora.dll"};
  for (const wchar_t* module : modules) shelltest::PlaceStandin(L"standin_module.dll", module);
  {
    CMainDlg dialog;
    ASSERT_NE(dialog.CreateToolkitDialog(nullptr, nullptr), nullptr);
    // The splash must already be gone when creation returns, without any pumping by the test.
    EXPECT_EQ(SplashWindow(), nullptr);
    ::DestroyWindow(dialog.hwnd());
    shelltest::Pump();
    shelltest::DropQuit();
  }
  std::vector<std::string> shown;
  for (const std::string& line : shelltest::LogLines()) {
    if (line.find(" splash ") != std::string::npos) shown.push_back(line);
  }
  std::vector<std::string> expected;
  for (const wchar_t* module : modules) {
    // Converting character by character works because the module names are plain ASCII.
    const std::string name(module, module + wcslen(module));
    expected.push_back(name + " splash Loading " + name + "......");
  }
  // Comparing whole lists also checks the order and that no step is missing or repeated.
  EXPECT_EQ(shown, expected);
}

}  // namespace
