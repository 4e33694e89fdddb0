/*
 * Opens the main window for real and checks what it draws, what its buttons open and how its run
 * ends, by reading pixels and sending mouse and key messages. The fixture creates the window
 * without a modal loop, so a test has to pump the queue itself; one test does run the loop and
 * acts from a timer callback. Link targets go to a recording opener and end in a shared list.
 * Module files have to be placed before the window is opened.
 */
#include "shell/main_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drawing/tests/contrast_test_support.h"
#include "shell/shell_test_support.h"
#include "testing/modules/standin_protocol.h"
#include "toolkit/hooks.h"
#include "toolkit/resources/string_table.h"

namespace {

using shelltest::Rgb;

constexpr uint32_t kHeaderColour = 0x1F4E79, kHeaderTopLine = 0x3A6E9E;
constexpr uint32_t kFooterColour = 0xE9EDF2, kFooterTopLine = 0xC9D1DB;
constexpr uint32_t kFooterTextGrey = 0x595959;
constexpr uint32_t kHelpNormal = 0x3B8E3B, kHelpHover = 0x4CAF4C, kHelpPressed = 0x2A6B2A;

std::vector<std::wstring> opened;

// The main window made and shown without its modal loop, with the stand-ins placed first.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    shelltest::Clean();
    opened.clear();
    SetLinkOpener([](const std::wstring& target) { opened.push_back(target); });
  }
  // The window closes while the recording opener is still set. Cleaning comes last, once closing
  // has let go of the libraries the window had loaded.
  void TearDown() override {
    Close();
    SetLinkOpener(nullptr);
    shelltest::Clean();
  }
  // A failed ASSERT in here ends only Open, not the test that called it. The pump gives paints and
  // short timers time to run before a test looks.
  void Open() {
    dialog_ = std::make_unique<CMainDlg>();
    ASSERT_NE(dialog_->CreateToolkitDialog(nullptr, nullptr), nullptr);
    ::ShowWindow(dialog_->hwnd(), SW_SHOW);
    ::UpdateWindow(dialog_->hwnd());
    shelltest::Pump(50);
  }
  // Does nothing to a window that is already gone, so TearDown can call it after any test. A quit
  // message left in the queue would end the next modal loop, hence DropQuit.
  void Close() {
    if (dialog_ != nullptr && dialog_->hwnd() != nullptr) ::DestroyWindow(dialog_->hwnd());
    dialog_.reset();
    shelltest::Pump();
    shelltest::DropQuit();
  }
  // The item must exist, as its rectangle is read without a check. The click lands at its centre,
  // in view coordinates.
  void ClickItem(int id) {
    const RECT r = dialog_->view().FindItemById(id)->rect();
    shelltest::ClickAt(dialog_->GetViewWindow(), POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  }

  std::unique_ptr<CMainDlg> dialog_;
};

TEST_F(MainWindow, LooksAsDrawn) {
  Open();
  RECT window;
  ::GetWindowRect(dialog_->hwnd(), &window);
  EXPECT_EQ(window.right - window.left, 800);
  EXPECT_EQ(window.bottom - window.top, 563);
  const auto shot = shelltest::Shot(dialog_->hwnd());
  // Cut corners: the screen behind shows through.
  EXPECT_NE(shot->pixel(0, 0), kHeaderTopLine);
  EXPECT_NE(shot->pixel(799, 0), kHeaderTopLine);
  EXPECT_NE(shot->pixel(0, 562), kFooterColour);
  EXPECT_NE(shot->pixel(799, 562), kFooterColour);
  EXPECT_EQ(shot->pixel(2, 0), kHeaderTopLine);
  EXPECT_EQ(shot->pixel(400, 50), kHeaderColour);
  // The footer starts at row 529 and is 34 rows high: 529 + 34 = 563.
  EXPECT_EQ(shot->pixel(400, 529), kFooterTopLine);
  EXPECT_EQ(shot->pixel(400, 550), kFooterColour);
  // The product line in grey from (5, 8) of the footer; nothing left of it.
  int grey = 0;
  for (int y = 529 + 8; y < 529 + 26; ++y) {
    for (int x = 0; x < 200; ++x) {
      if (shot->pixel(x, y) == kFooterTextGrey) {
        ++grey;
        EXPECT_GE(x, 5);
      }
    }
  }
  // Without this count the check inside the loop would pass when no text was drawn at all.
  EXPECT_GT(grey, 20);
  EXPECT_GE(kvtest::TextContrast(*shot, {2, 531, 200, 558}), 4.5);
  // Without Home.dll the body stays empty.
  EXPECT_EQ(shot->pixel(400, 300), 0xFFFFFFu);
  wchar_t title[64];
  ::GetWindowTextW(dialog_->hwnd(), title, 64);
  EXPECT_STREQ(title, L"Korvalen");
  EXPECT_TRUE(::GetWindowLongPtrW(dialog_->hwnd(), GWL_STYLE) & WS_MINIMIZEBOX);
  // The icon arrives by timer after the first paint, so this relies on the pump in Open.
  EXPECT_NE(::SendMessageW(dialog_->hwnd(), WM_GETICON, ICON_BIG, 0), 0);
}

TEST_F(MainWindow, HelpButtonShowsItsThreeStates) {
  Open();
  qmxButton* help = dialog_->help_button();
  ASSERT_NE(help, nullptr);
  RECT place;
  ::GetWindowRect(help->hwnd(), &place);
  ::MapWindowPoints(nullptr, dialog_->hwnd(), reinterpret_cast<POINT*>(&place), 2);
  EXPECT_EQ(place.left, 720);
  EXPECT_EQ(place.top, 529);
  // (15, 10) inside the button is (735, 539) in the window; the same spot is read for all three
  // states.
  const POINT face = {place.left + 15, place.top + 10};
  EXPECT_EQ(shelltest::Shot(dialog_->hwnd())->pixel(face.x, face.y), kHelpNormal);
  POINT screen = {15, 10};
  ::ClientToScreen(help->hwnd(), &screen);
  ::SetCursorPos(screen.x, screen.y);
  ::SendMessageW(help->hwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(15, 10));
  shelltest::Pump(30);
  EXPECT_EQ(shelltest::Shot(dialog_->hwnd())->pixel(face.x, face.y), kHelpHover);
  ::SendMessageW(help->hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(15, 10));
  EXPECT_EQ(shelltest::Shot(dialog_->hwnd())->pixel(face.x, face.y), kHelpPressed);
  ::SendMessageW(help->hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(15, 10));
  EXPECT_EQ(opened, (std::vector<std::wstring>{*LookupString(11)}));
  ::SetCursorPos(0, 0);
  shelltest::Pump(50);
}

TEST_F(MainWindow, ShareButtonsAndHelpOpenOnlyWebAndMailTargets) {
  Open();
  for (int item : {210, 211, 218, 219, 220}) ClickItem(item);
  std::vector<std::wstring> expected;
  // In click order: 210 opens text 5, 211 text 8, 218 text 6, 219 text 9 and 220 text 7.
  for (int id : {5, 8, 6, 9, 7}) expected.push_back(*LookupString(id));
  EXPECT_EQ(opened, expected);

  // A language file can name any target: only http, https and mailto are opened.
  const std::wstring kept = *LookupString(5);
  for (const wchar_t* target : {L"file:///C:/windows/notepad.exe", L"C:\\windows\\notepad.exe",
                                L"javascript:alert(1)", L""}) {
    // The text changes while the window is open, so an empty list also shows that the target is
    // looked up at the click and not kept from the start.
    BkString::Set(5, target);
    opened.clear();
    ClickItem(210);
    EXPECT_TRUE(opened.empty()) << std::string(target, target + wcslen(target));
  }
  BkString::Set(5, kept);
}

std::vector<bool> open_after_keys;

// Runs inside the main window's modal loop: Esc, Enter and Alt+F4, then the close button.
void CALLBACK PressKeysThenClose(HWND, UINT, UINT_PTR timer, DWORD) {
  ::KillTimer(nullptr, timer);
  CMainDlg* main = CMainDlg::Instance();
  ::SendMessageW(main->hwnd(), WM_KEYDOWN, VK_ESCAPE, 0);
  ::SendMessageW(main->hwnd(), WM_KEYDOWN, VK_RETURN, 0);
  ::SendMessageW(main->hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
  shelltest::Pump();
  // One entry is added per run, so comparing the list with {true} also fails when the timer never
  // fired.
  open_after_keys.push_back(::IsWindow(main->hwnd()) && ::IsWindowVisible(main->hwnd()));
  const RECT r = main->view().FindItemById(100)->rect();
  shelltest::ClickAt(main->GetViewWindow(), POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

TEST_F(MainWindow, KeysAndAltF4LeaveItOpenAndTheCloseButtonEndsTheRunWith2) {
  open_after_keys.clear();
  // The fixture's dialog stays unused here: RunModal makes its own window and blocks, and its
  // message loop is what serves the thread timer.
  CMainDlg dialog;
  ::SetTimer(nullptr, 0, 100, &PressKeysThenClose);
  EXPECT_EQ(dialog.RunModal(nullptr, nullptr), 2);
  EXPECT_EQ(open_after_keys, std::vector<bool>{true});
  shelltest::DropQuit();
}

TEST_F(MainWindow, HomeFillsTheBodyExactly) {
  shelltest::PlaceStandin(L"standin_module.dll", L"Home.dll");
  Open();
  const auto shot = shelltest::Shot(dialog_->hwnd());
  const uint32_t home = Rgb(kStandinColour);
  // The rectangle 10, 99, 790, 529 excludes its right and bottom edges, so 789 and 528 are the
  // last pixels covered, and 790 and 529 the first outside.
  for (POINT at : {POINT{10, 99}, POINT{789, 99}, POINT{10, 528}, POINT{789, 528}, POINT{400, 300}}) {
    EXPECT_EQ(shot->pixel(at.x, at.y), home) << at.x << "," << at.y;
  }
  for (POINT at : {POINT{9, 300}, POINT{790, 300}, POINT{400, 98}, POINT{400, 529}}) {
    EXPECT_NE(shot->pixel(at.x, at.y), home) << at.x << "," << at.y;
  }
}

TEST_F(MainWindow, MissingLanguagesFolderIsReportedOnceAndTheWindowOpens) {
  const std::wstring folder = shelltest::Folder() + L"languages";
  ASSERT_TRUE(::MoveFileW(folder.c_str(), (folder + L".away").c_str()));
  static std::vector<std::wstring> alerts;
  alerts.clear();
  SetAlertReporter([](const std::wstring& text, const std::wstring&) { alerts.push_back(text); });
  Open();
  // Reporter and folder are put back before the ASSERT below, which could end the test early.
  SetAlertReporter(nullptr);
  ::MoveFileW((folder + L".away").c_str(), folder.c_str());
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_NE(alerts[0].find(L"languages\\eng.xml"), std::wstring::npos);
  EXPECT_TRUE(::IsWindowVisible(dialog_->hwnd()));
}

}  // namespace
