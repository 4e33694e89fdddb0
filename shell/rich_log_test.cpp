/*
 * Exercises the log and the logo window on a real, visible host window. The log is read back
 * through messages, the logo through pixels of a screen shot. Each test first starts the library
 * it depends on: rich edit before the log is created, GDI+ before a picture is made.
 */
#include "shell/rich_log.h"

#include <gtest/gtest.h>
#include <richedit.h>

#include <memory>
#include <string>

#include "shell/oem_logo_window.h"
#include "shell/shell_test_support.h"
#include "toolkit/skins/image_pools.h"

namespace {

// A plain top-level window to hold what is tested.
struct HostWindow {
  // Destroying the host also destroys its child windows, so the log needs no clean-up of its own.
  HWND hwnd = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, nullptr,
                                ::GetModuleHandleW(nullptr), nullptr);
  ~HostWindow() { ::DestroyWindow(hwnd); }
};

// The format query describes the selection, so one character is selected to get an unmixed answer.
// This moves the selection, which the appends set anew anyway.
CHARFORMAT2W FormatAt(HWND log, LONG at) {
  CHARRANGE range = {at, at + 1};
  ::SendMessageW(log, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
  CHARFORMAT2W format = {};
  format.cbSize = sizeof(format);
  ::SendMessageW(log, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  return format;
}

std::wstring TextOf(HWND log) {
  // One place more for the terminator, cut off again by the length actually copied.
  std::wstring text(size_t(::GetWindowTextLengthW(log)) + 1, L'\0');
  text.resize(size_t(::GetWindowTextW(log, text.data(), int(text.size()))));
  return text;
}

TEST(RichLog, ColouredRunsThenALineThenALink) {
  ASSERT_NE(::LoadLibraryW(L"riched20.dll"), nullptr);
  HostWindow host;
  HWND log = CreateRichLog(host.hwnd, RECT{0, 0, 300, 200});
  ASSERT_NE(log, nullptr);
  EXPECT_TRUE(::GetWindowLongPtrW(log, GWL_STYLE) & ES_READONLY);
  AppendText(log, L"red ", true, RGB(200, 0, 0));
  AppendText(log, L"green ", false, RGB(0, 150, 0));
  AppendText(log, L"plain", false);
  AppendLine(log);
  AppendLink(log, L"https://example.com");

  const std::wstring text = TextOf(log);
  // A failed search survives the cast: npos becomes -1 and turns back into npos in the check
  // below. The text read back has two characters for the break where the control counts one, so 17
  // is the second letter of the link, still inside its run.
  const LONG link = LONG(text.find(L"https"));
  ASSERT_NE(size_t(link), std::wstring::npos) << text.c_str();
  struct Expected {
    LONG at;
    COLORREF colour;
    DWORD effects;  // of CFE_BOLD | CFE_LINK | CFE_AUTOCOLOR
  };
  // "red " fills positions 0 to 3 and "green " 4 to 9, so "plain" starts at 10.
  const Expected runs[] = {{0, RGB(200, 0, 0), CFE_BOLD},
                           {4, RGB(0, 150, 0), 0},
                           {10, 0, CFE_AUTOCOLOR},
                           {link, kRichLogLinkColour, CFE_LINK}};
  for (const Expected& run : runs) {
    const CHARFORMAT2W format = FormatAt(log, run.at);
    EXPECT_EQ(format.dwEffects & (CFE_BOLD | CFE_LINK | CFE_AUTOCOLOR), run.effects) << run.at;
    // In automatic colour the stored colour value has no meaning, so it is not compared.
    if (!(run.effects & CFE_AUTOCOLOR)) { EXPECT_EQ(format.crTextColor, run.colour) << run.at; }
  }
  EXPECT_EQ(::SendMessageW(log, EM_LINEFROMCHAR, 0, 0), 0);
  EXPECT_EQ(::SendMessageW(log, EM_LINEFROMCHAR, link, 0), 1);

  ClearLog(log);
  EXPECT_EQ(::GetWindowTextLengthW(log), 0);
  EXPECT_TRUE(::GetWindowLongPtrW(log, GWL_STYLE) & ES_READONLY);
}

TEST(OemLogo, AWhiteSquareWithThePictureScaledIntoIt) {
  StartImagePools();  // GDI+
  HostWindow host;
  COEMLogoDlg logo;
  ASSERT_NE(logo.Create(host.hwnd), nullptr);
  logo.SetLogo(nullptr, 10, 20);
  RECT frame;
  ::GetWindowRect(logo.hwnd(), &frame);
  EXPECT_EQ(frame.right - frame.left, 64);
  EXPECT_EQ(frame.bottom - frame.top, 64);
  auto shot = shelltest::Shot(host.hwnd);
  // A 64 pixel square at (10, 20) covers x 10 to 73 and y 20 to 83. Two corners and the middle are
  // probed, then (74, 84), the first point outside.
  for (POINT at : {POINT{10, 20}, POINT{42, 52}, POINT{73, 83}}) EXPECT_EQ(shot->pixel(at.x, at.y), 0xFFFFFFu);
  EXPECT_NE(shot->pixel(74, 84), 0xFFFFFFu);

  // A picture of a single colour keeps that colour in the middle however it is scaled.
  Gdiplus::Bitmap picture(16, 16, PixelFormat32bppARGB);
  for (UINT y = 0; y < 16; ++y) {
    for (UINT x = 0; x < 16; ++x) picture.SetPixel(x, y, Gdiplus::Color(255, 0x20, 0x80, 0x40));
  }
  logo.SetLogo(&picture, 100, 50);
  shot = shelltest::Shot(host.hwnd);
  // The middle of the moved square: 100 + 32 and 50 + 32.
  EXPECT_EQ(shot->pixel(132, 82), 0x208040u);
  EXPECT_NE(shot->pixel(20, 30), 0xFFFFFFu);  // moved away from the first place
}

}  // namespace
