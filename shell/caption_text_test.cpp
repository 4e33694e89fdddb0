// Every caption of the splash and of the two shipped pages has text in it. The test command also
// runs these cases in a Wine prefix without fonts copied in, as a user's prefix is.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "module_contract/module_interface.h"
#include "shell/main_dialog.h"
#include "shell/shell_test_support.h"
#include "shell/splash_window.h"
#include "toolkit/resources/language_files.h"

namespace {

struct Caption {
  const char* name;
  RECT area;  // client coordinates of the window shot
};

int Luminance(uint32_t rgb) { return int((rgb >> 16 & 0xFF) * 3 + (rgb >> 8 & 0xFF) * 6 + (rgb & 0xFF)) / 10; }

// Pixels that stand out from their right-hand neighbour: glyph edges, the faint ones of disabled
// captions too. Flat or vertically shaded backgrounds give none.
int GlyphEdges(const kvtest::Canvas& shot, const RECT& area) {
  int edges = 0;
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x + 1 < area.right; ++x) {
      edges += std::abs(Luminance(shot.pixel(x, y)) - Luminance(shot.pixel(x + 1, y))) > 12;
    }
  }
  return edges;
}

void ExpectText(const kvtest::Canvas& shot, std::initializer_list<Caption> captions) {
  for (const Caption& caption : captions) {
    EXPECT_GE(GlyphEdges(shot, caption.area), 10) << caption.name;
  }
}

TEST(CaptionText, SplashTitleAndStatus) {
  shelltest::Clean();  // no Resource.dll: the plain panel
  LoadLanguageFile(kDefaultLanguageId);
  ShowSplash(nullptr, L"Loading Strandex.dll......", 0);
  ASSERT_NE(SplashWindow(), nullptr);
  const auto shot = shelltest::Shot(SplashWindow());
  ExpectText(*shot, {{"title", {120, 239, 300, 269}},
                     {"status", {240, 160, kPlainSplashSize.cx, 230}},
                     {"product information", {120, 280, kPlainSplashSize.cx - 10, kPlainSplashSize.cy}}});
  HideSplash();
  shelltest::Pump();
}

// The main window with the shipped module libraries beside it.
class ShippedPage : public ::testing::Test {
 protected:
  void SetUp() override {
    shelltest::Clean();
    for (const wchar_t* module : {L"Strandex.dll", L"Velmora.dll"}) {
      ASSERT_TRUE(::CopyFileW((std::wstring(L"" KV_MODULE_DIR L"\\") + module).c_str(),
                              (shelltest::Folder() + module).c_str(), FALSE));
    }
    dialog_ = std::make_unique<CMainDlg>();
    ASSERT_NE(dialog_->CreateToolkitDialog(nullptr, nullptr), nullptr);
    ::ShowWindow(dialog_->hwnd(), SW_SHOW);
    shelltest::Pump(30);
  }
  void TearDown() override {
    if (dialog_ != nullptr && dialog_->hwnd() != nullptr) ::DestroyWindow(dialog_->hwnd());
    dialog_.reset();
    shelltest::Pump();
    shelltest::DropQuit();
    shelltest::Clean();
  }
  // The page's view (layout coordinates) as the screen shows it, after the shell's request.
  std::unique_ptr<kvtest::Canvas> ShowPage(WPARAM request, const wchar_t* page_class) {
    ::SendMessageW(dialog_->hwnd(), WM_SHELL_REQUEST, request, 0);
    shelltest::Pump(50);
    HWND page = ::FindWindowExW(dialog_->host().container()->sub_window(), nullptr, page_class, nullptr);
    if (page == nullptr || !::IsWindowVisible(page)) return nullptr;
    return shelltest::Shot(::GetWindow(page, GW_CHILD));
  }

  std::unique_ptr<CMainDlg> dialog_;
};

TEST_F(ShippedPage, ShredderCaptions) {
  const auto shot = ShowPage(106, L"CStrandexDlg");
  ASSERT_NE(shot, nullptr);
  ExpectText(*shot, {{"title", {315, 25, 480, 45}},
                     {"subtitle", {40, 62, 400, 82}},
                     {"column Name", {22, 101, 418, 124}},
                     {"column Size", {422, 101, 508, 124}},
                     {"column Date Modified", {512, 101, 628, 124}},
                     {"button Add", {380, 380, 490, 406}},
                     {"button Remove", {510, 380, 620, 406}},
                     {"button Shred Now", {640, 380, 750, 406}}});
}

TEST_F(ShippedPage, DefragmenterCaptions) {
  const auto shot = ShowPage(107, L"CVelmoraDlg");
  ASSERT_NE(shot, nullptr);
  ExpectText(*shot, {{"title", {312, 15, 480, 35}},
                     {"statistic folders", {53, 370, 170, 390}},
                     {"statistic files", {203, 370, 320, 390}},
                     {"statistic MFT", {653, 370, 760, 390}}});
}

}  // namespace
