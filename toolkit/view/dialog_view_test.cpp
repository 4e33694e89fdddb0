#include "toolkit/view/dialog_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/hooks.h"
#include "toolkit/items/tab_control.h"
#include "toolkit/view/gui_driver.h"

namespace {

using guitest::CentreOf;
using Notification = CDemoDlg::Notification;

constexpr int kStartButton = 10;
constexpr int kDisabledButton = 14;
constexpr int kHelpLink = 102;
constexpr int kFileLink = 103;
constexpr int kCloseButton = 2;

std::vector<std::wstring> opened_links;

class DialogView : public ::testing::Test {
 protected:
  void SetUp() override {
    opened_links.clear();
    SetLinkOpener([](const std::wstring& target) { opened_links.push_back(target); });
    ASSERT_NE(open.dialog().hwnd(), nullptr);
  }
  void TearDown() override { SetLinkOpener(nullptr); }

  std::vector<UINT> Codes() const {
    std::vector<UINT> codes;
    for (const Notification& n : open.dialog().notifications) codes.push_back(n.code);
    return codes;
  }
  std::vector<int> Clicks() const { return guitest::ClickedItems(open.dialog()); }
  // A point of the body with no item under it.
  static POINT Background() { return POINT{600, 60}; }

  mutable guitest::OpenDialog open;
};

TEST_F(DialogView, ClickSendsEnterThenItemClick) {
  HWND view = open.view();
  CBkWindow* button = open.item(kStartButton);
  guitest::MoveTo(view, CentreOf(button));
  EXPECT_TRUE(button->state() & ITEM_STATE_HOVER);
  guitest::Press(view, CentreOf(button));
  EXPECT_TRUE(button->state() & ITEM_STATE_PUSHED);
  guitest::Release(view, CentreOf(button));
  EXPECT_FALSE(button->state() & ITEM_STATE_PUSHED);
  ASSERT_EQ(Codes(), (std::vector<UINT>{TKN_MOUSEENTER, TKN_ITEMCLICK}));
  EXPECT_EQ(open.dialog().notifications[1].item_id, kStartButton);
  EXPECT_EQ(open.dialog().notifications[1].tag, "button");
}

TEST_F(DialogView, ReleaseOffTheItemSendsNoClick) {
  HWND view = open.view();
  CBkWindow* button = open.item(kStartButton);
  guitest::MoveTo(view, CentreOf(button));
  guitest::Press(view, CentreOf(button));
  guitest::MoveTo(view, Background());
  guitest::Release(view, Background());
  EXPECT_TRUE(Clicks().empty());
  EXPECT_EQ(button->state() & (ITEM_STATE_PUSHED | ITEM_STATE_HOVER), 0);
}

TEST_F(DialogView, ItemWithoutIdIsPushedWithoutNotification) {
  // The "No id" button stands right of the start button.
  const POINT no_id = {176, 40 + 69};
  HWND view = open.view();
  guitest::MoveTo(view, no_id);
  guitest::Press(view, no_id);
  const int pushed = open.dialog().view().pushed_item();
  ASSERT_NE(pushed, 0);
  guitest::Release(view, no_id);
  EXPECT_TRUE(Clicks().empty());
}

TEST_F(DialogView, LinksOpenOnlyWebTargetsAndSendNoClick) {
  HWND view = open.view();
  guitest::Click(view, CentreOf(open.item(kHelpLink)));
  guitest::Click(view, CentreOf(open.item(kFileLink)));
  EXPECT_EQ(opened_links, (std::vector<std::wstring>{L"https://example.com/help"}));
  EXPECT_TRUE(Clicks().empty()) << "an item with an href sends no click, even with an id";
}

TEST_F(DialogView, DisabledItemGetsNoHoverPressOrClick) {
  HWND view = open.view();
  CBkWindow* button = open.item(kDisabledButton);
  ASSERT_TRUE(button->IsItemDisabled(false));
  guitest::Click(view, CentreOf(button));
  EXPECT_EQ(button->state() & (ITEM_STATE_PUSHED | ITEM_STATE_HOVER), 0);
  EXPECT_EQ(open.dialog().view().pushed_item(), 0);
  EXPECT_TRUE(Clicks().empty());
}

TEST_F(DialogView, LeavingTheViewWhileHeldClearsHoverAndPushed) {
  HWND view = open.view();
  CBkWindow* button = open.item(kStartButton);
  guitest::MoveTo(view, CentreOf(button));
  guitest::Press(view, CentreOf(button));
  ::SendMessageW(view, WM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(button->state() & (ITEM_STATE_PUSHED | ITEM_STATE_HOVER), 0);
  guitest::Release(view, CentreOf(button));
  EXPECT_EQ(Codes(), (std::vector<UINT>{TKN_MOUSEENTER, TKN_MOUSELEAVE}));
}

TEST_F(DialogView, DoubleClickOnAButtonIsOneClick) {
  HWND view = open.view();
  const POINT at = CentreOf(open.item(kStartButton));
  guitest::Click(view, at);
  ::SendMessageW(view, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(at.x, at.y));
  guitest::Release(view, at);
  EXPECT_EQ(Clicks(), (std::vector<int>{kStartButton}));
}

TEST_F(DialogView, HeaderBackgroundDragsButItsButtonsClick) {
  HWND view = open.view();
  guitest::MoveTo(view, POINT{300, 20});
  guitest::Press(view, POINT{300, 20});
  guitest::Release(view, POINT{300, 20});
  EXPECT_EQ(open.dialog().system_commands, (std::vector<WPARAM>{SC_MOVE | HTCAPTION}));
  // Double clicks maximise only layouts that may be resized.
  ::SendMessageW(view, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(300, 20));
  EXPECT_EQ(open.dialog().system_commands.size(), 1u);
  guitest::Click(view, CentreOf(open.item(kCloseButton)));
  EXPECT_EQ(Clicks(), (std::vector<int>{kCloseButton}));
  EXPECT_EQ(open.dialog().system_commands.size(), 1u);
}

TEST_F(DialogView, ResizableLayoutMaximisesOnHeaderDoubleClick) {
  guitest::OpenDialog large(kLargeLayout);
  ::SendMessageW(large.view(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(200, 10));
  EXPECT_EQ(large.dialog().system_commands, (std::vector<WPARAM>{SC_MAXIMIZE | HTCAPTION}));
}

TEST_F(DialogView, ByIdChangesFindTheirItems) {
  CBkDialogView& view = open.dialog().view();
  CBkWindow* button = open.item(kStartButton);
  EXPECT_TRUE(view.ChangeItemAttribute(kStartButton, "pos", std::string("300,300,380,330")));
  EXPECT_EQ(button->rect().left, 300);
  EXPECT_EQ(button->rect().top, 40 + 300);  // below the 40-pixel header
  EXPECT_EQ(button->rect().right, 380);
  EXPECT_TRUE(view.ChangeItemText(101, L"Changed"));
  EXPECT_EQ(open.item(101)->inner_text(), L"Changed");
  EXPECT_TRUE(view.ShowItem(101, false));
  EXPECT_FALSE(open.item(101)->IsItemVisible(false));
  EXPECT_FALSE(view.ShowItem(4242, true));
  EXPECT_FALSE(view.ChangeItemText(4242, L"x"));
  EXPECT_FALSE(view.ChangeItemAttribute(4242, "pos", std::string("0,0")));
  EXPECT_EQ(view.FindItemById(61)->TagName(), std::string("button"));  // from the file layout
}

TEST_F(DialogView, TabHeaderClickAsksTheDialogWhichMayRefuse) {
  HWND view = open.view();
  auto* tabs = dynamic_cast<CBkTabCtrl*>(open.item(136));
  ASSERT_NE(tabs, nullptr);
  RECT header;
  ASSERT_TRUE(tabs->GetTabRect(2, header));
  const POINT second = {(header.left + header.right) / 2, (header.top + header.bottom) / 2};
  open.dialog().refuse_tab_changes = true;
  guitest::Click(view, second);
  EXPECT_EQ(tabs->CurrentPage(), 0);
  open.dialog().refuse_tab_changes = false;
  guitest::Click(view, second);
  EXPECT_EQ(tabs->CurrentPage(), 2);
  // The file-loaded page's button is now what the page area hits. (The tab control has an id
  // of its own, so each header click was an item click too.)
  guitest::Click(view, CentreOf(open.item(61)));
  EXPECT_EQ(Clicks(), (std::vector<int>{136, 136, 61}));
}

TEST_F(DialogView, ScreenshotsOfTheItemStates) {
  HWND view = open.view();
  EXPECT_TRUE(guitest::SaveScreenshot(view, L"demo-normal"));
  const POINT start = CentreOf(open.item(kStartButton));
  guitest::MoveTo(view, start);
  guitest::MoveTo(view, CentreOf(open.item(11)));
  guitest::MoveTo(view, start);
  EXPECT_TRUE(guitest::SaveScreenshot(view, L"demo-hover"));
  guitest::Press(view, start);
  EXPECT_TRUE(guitest::SaveScreenshot(view, L"demo-pressed"));
  guitest::Release(view, start);
  auto* tabs = dynamic_cast<CBkTabCtrl*>(open.item(136));
  tabs->SelectPage(2);
  guitest::Click(view, CentreOf(open.item(30)));
  EXPECT_TRUE(guitest::SaveScreenshot(view, L"demo-second-page"));
}

}  // namespace
