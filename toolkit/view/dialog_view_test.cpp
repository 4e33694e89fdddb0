/*
 * Drives a demo dialog with simulated mouse input and checks what comes back: item states,
 * recorded notifications, system commands and screen pixels. The fixture holds one open dialog for
 * each test, whose record of notifications is filtered by Codes(), Clicks() and Moves(). Links go
 * to a substitute opener that only writes down the target. Pixel tests take a Shot() of the view
 * and compare it with fixed colours, with another shot or with a picture drawn by GDI itself. Item
 * rectangles are in view coordinates, so they serve both as mouse targets and as shot positions.
 */
#include "toolkit/view/dialog_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drawing/tests/canvas_test_support.h"
#include "toolkit/hooks.h"
#include "toolkit/demo/demo_driver_test_support.h"
#include "toolkit/items/tab_control.h"

namespace {

using guitest::CentreOf;
using Notification = CDemoDlg::Notification;

// Item ids of the demo layout, looked up through open.item(). kRealWindow is also the control id
// of the child window, which is why GetDlgItem finds it.
constexpr int kStartButton = 10;
constexpr int kDisabledButton = 14;
constexpr int kHelpLink = 102;
constexpr int kFileLink = 103;
constexpr int kCloseButton = 2;
constexpr int kRealWindow = 20;
constexpr int kMemoryImage = 40;
constexpr int kFileIcon = 41;
constexpr int kSystemIcon = 42;
constexpr int kImageRow = 43;
// Colours of the demo look and of its test images.
constexpr uint32_t kBodyColour = 0xF5F7FA;
constexpr uint32_t kStripNormal = 0x909090, kStripPushed = 0x2050A0;
constexpr uint32_t kLogoColour = 0xE07020;

// Lives at namespace scope because the opener set in SetUp captures nothing. It therefore outlasts
// a test and has to be emptied before the next.
std::vector<std::wstring> opened_links;

// A square icon of one opaque colour (0xRRGGBB).
HICON FlatIcon(int size, uint32_t rgb) {
  // The top byte of these pixels stays zero, so they carry no alpha and the mask alone decides
  // what is opaque.
  std::vector<uint32_t> pixels(size_t(size) * size, rgb);
  // Rows of a one-bit bitmap are padded to 16 bits: size 16 gives 31 / 16 * 2 = 2 bytes a row,
  // size 17 gives 4. Zero bits mean opaque.
  std::vector<uint8_t> mask(size_t((size + 15) / 16 * 2) * size, 0);
  ICONINFO info = {};
  info.fIcon = TRUE;
  info.hbmColor = ::CreateBitmap(size, size, 1, 32, pixels.data());
  info.hbmMask = ::CreateBitmap(size, size, 1, 1, mask.data());
  // The icon gets its own copies of both bitmaps, so they can be deleted at once. The caller owns
  // the icon and ends it with DestroyIcon.
  HICON icon = ::CreateIconIndirect(&info);
  ::DeleteObject(info.hbmColor);
  ::DeleteObject(info.hbmMask);
  return icon;
}

// The child's rectangle in client coordinates of the view, directly comparable with an item's
// rect(). A null source window means screen coordinates, and the count of 2 maps both corners of
// the RECT.
RECT InView(HWND view, HWND child) {
  RECT place;
  ::GetWindowRect(child, &place);
  ::MapWindowPoints(nullptr, view, reinterpret_cast<POINT*>(&place), 2);
  return place;
}

class DialogView : public ::testing::Test {
 protected:
  void SetUp() override {
    opened_links.clear();
    SetLinkOpener([](const std::wstring& target) { opened_links.push_back(target); });
    // A fatal failure in SetUp keeps the test body from running without a dialog.
    ASSERT_NE(open.dialog().hwnd(), nullptr);
  }
  // The opener is set outside the fixture object and would otherwise stay in place after the test.
  void TearDown() override { SetLinkOpener(nullptr); }

  // Notification codes in order of arrival, so tests can compare whole sequences and notice extra
  // ones.
  std::vector<UINT> Codes() const {
    std::vector<UINT> codes;
    for (const Notification& n : open.dialog().notifications) {
      if (n.code != TKN_REALWND_MOVED) codes.push_back(n.code);  // placement, not the mouse
    }
    return codes;
  }
  std::vector<int> Clicks() const { return guitest::ClickedItems(open.dialog()); }
  std::vector<CDemoDlg::Notification> Moves() const {
    std::vector<Notification> moves;
    for (const Notification& n : open.dialog().notifications) {
      if (n.code == TKN_REALWND_MOVED) moves.push_back(n);
    }
    return moves;
  }
  // What the screen shows of the view once its pending paints are done.
  std::unique_ptr<kvtest::Canvas> Shot() const {
    RECT client;
    ::GetClientRect(open.view(), &client);
    ::UpdateWindow(open.view());
    // UpdateWindow paints only the view itself; pumping lets messages still queued for other
    // windows, such as child controls, run before the screen is read.
    guitest::PumpPending();
    auto shot = std::make_unique<kvtest::Canvas>(client.right, client.bottom);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(shot->CopyFromScreen(open.view()));
    return shot;
  }
  // A point of the body with no item under it.
  static POINT Background() { return POINT{600, 60}; }

  // Mutable so that the const helpers above can still reach the dialog and its view. As a member
  // it is constructed before SetUp runs.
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
  // The exact list also proves that pressing, and releasing on the same item, add no second enter
  // notification.
  ASSERT_EQ(Codes(), (std::vector<UINT>{TKN_MOUSEENTER, TKN_ITEMCLICK}));
  const Notification& click = open.dialog().notifications.back();
  EXPECT_EQ(click.item_id, kStartButton);
  EXPECT_EQ(click.tag, "button");
}

TEST_F(DialogView, ReleaseOffTheItemSendsNoClick) {
  HWND view = open.view();
  CBkWindow* button = open.item(kStartButton);
  guitest::MoveTo(view, CentreOf(button));
  guitest::Press(view, CentreOf(button));
  // The pointer leaves while the button is still held, so press and release land on different
  // places. Neither flag may survive that.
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
  // Proves that the press hit an item. Had the point missed, the empty click list below would pass
  // for the wrong reason.
  ASSERT_NE(pushed, 0);
  guitest::Release(view, no_id);
  EXPECT_TRUE(Clicks().empty());
}

TEST_F(DialogView, LinksOpenOnlyWebTargetsAndSendNoClick) {
  HWND view = open.view();
  guitest::Click(view, CentreOf(open.item(kHelpLink)));
  guitest::Click(view, CentreOf(open.item(kFileLink)));
  // Both links were clicked, yet one target reached the opener; the list would hold two entries if
  // the file link had been let through.
  EXPECT_EQ(opened_links, (std::vector<std::wstring>{L"https://example.com/help"}));
  EXPECT_TRUE(Clicks().empty()) << "an item with an href sends no click, even with an id";
}

TEST_F(DialogView, DisabledItemGetsNoHoverPressOrClick) {
  HWND view = open.view();
  CBkWindow* button = open.item(kDisabledButton);
  // Checks the premise first: on an enabled button the expectations below would mean nothing.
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
  // The release comes back over the button, but the leave has already dropped the press, so
  // neither a click nor a new enter follows.
  EXPECT_EQ(Codes(), (std::vector<UINT>{TKN_MOUSEENTER, TKN_MOUSELEAVE}));
}

TEST_F(DialogView, DoubleClickOnAButtonIsOneClick) {
  HWND view = open.view();
  const POINT at = CentreOf(open.item(kStartButton));
  // Windows reports a double click as down, up, double click, up. Click supplies the first pair,
  // and the double-click message stands in for the second press.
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
  // SC_MOVE with HTCAPTION in its low bits is the command that starts dragging a window by its
  // caption. The dialog records it, which lets the test see it.
  EXPECT_EQ(open.dialog().system_commands, (std::vector<WPARAM>{SC_MOVE | HTCAPTION}));
  // Double clicks maximise only layouts that may be resized.
  ::SendMessageW(view, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(300, 20));
  EXPECT_EQ(open.dialog().system_commands.size(), 1u);
  guitest::Click(view, CentreOf(open.item(kCloseButton)));
  EXPECT_EQ(Clicks(), (std::vector<int>{kCloseButton}));
  // Still the one command from the drag: pressing a button inside the header must not start
  // another move.
  EXPECT_EQ(open.dialog().system_commands.size(), 1u);
}

TEST_F(DialogView, ResizableLayoutMaximisesOnHeaderDoubleClick) {
  // Opens a second dialog beside the fixture's own, since this behaviour depends on the layout.
  guitest::OpenDialog large(kLargeLayout);
  ::SendMessageW(large.view(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(200, 10));
  EXPECT_EQ(large.dialog().system_commands, (std::vector<WPARAM>{SC_MAXIMIZE | HTCAPTION}));
}

TEST_F(DialogView, ByIdChangesFindTheirItems) {
  CBkDialogView& view = open.dialog().view();
  CBkWindow* button = open.item(kStartButton);
  // Positions count from the body's top left corner: a top of 300 becomes 340 in the view, while
  // left and right stay 300 and 380.
  EXPECT_TRUE(view.ChangeItemAttribute(kStartButton, "pos", std::string("300,300,380,330")));
  EXPECT_EQ(button->rect().left, 300);
  EXPECT_EQ(button->rect().top, 40 + 300);  // below the 40-pixel header
  EXPECT_EQ(button->rect().right, 380);
  EXPECT_TRUE(view.ChangeItemText(101, L"Changed"));
  EXPECT_EQ(open.item(101)->inner_text(), L"Changed");
  EXPECT_TRUE(view.ShowItem(101, false));
  EXPECT_FALSE(open.item(101)->IsItemVisible(false));
  // No item has the id 4242; each of these calls must report that by returning false.
  EXPECT_FALSE(view.ShowItem(4242, true));
  EXPECT_FALSE(view.ChangeItemText(4242, L"x"));
  EXPECT_FALSE(view.ChangeItemAttribute(4242, "pos", std::string("0,0")));
  EXPECT_EQ(view.FindItemById(61)->TagName(), std::string("button"));  // from the file layout
}

TEST_F(DialogView, TabHeaderClickAsksTheDialogWhichMayRefuse) {
  HWND view = open.view();
  auto* tabs = dynamic_cast<CBkTabCtrl*>(open.item(136));
  // The cast gives null if the id belongs to another kind of item, which ends the test before the
  // pointer is used.
  ASSERT_NE(tabs, nullptr);
  RECT header;
  ASSERT_TRUE(tabs->GetTabRect(2, header));
  const POINT second = {(header.left + header.right) / 2, (header.top + header.bottom) / 2};
  open.dialog().refuse_tab_changes = true;
  guitest::Click(view, second);
  // The refused click leaves page 0 showing. The same click succeeds below once the dialog agrees,
  // so the point itself is known to be right.
  EXPECT_EQ(tabs->CurrentPage(), 0);
  open.dialog().refuse_tab_changes = false;
  guitest::Click(view, second);
  EXPECT_EQ(tabs->CurrentPage(), 2);
  // The file-loaded page's button is now what the page area hits. (The tab control has an id
  // of its own, so each header click was an item click too.)
  guitest::Click(view, CentreOf(open.item(61)));
  EXPECT_EQ(Clicks(), (std::vector<int>{136, 136, 61}));
}

// The pixels of one rectangle of a shot, row by row.
std::vector<uint32_t> PixelsOf(const kvtest::Canvas& shot, const RECT& part) {
  // Right and bottom are exclusive, as in Win32 rectangles. The order is fixed, so equal parts of
  // two shots can be compared as whole vectors.
  std::vector<uint32_t> pixels;
  for (int y = part.top; y < part.bottom; ++y)
    for (int x = part.left; x < part.right; ++x) pixels.push_back(shot.pixel(x, y));
  return pixels;
}

// Each state of a button looks different from the one before, and so does another page; the
// pictures are kept for a person to look at.
TEST_F(DialogView, ScreenshotsOfTheItemStates) {
  HWND view = open.view();
  const RECT button = open.item(kStartButton)->rect();
  auto* tabs = dynamic_cast<CBkTabCtrl*>(open.item(136));
  ASSERT_NE(tabs, nullptr);
  const RECT pages = tabs->rect();
  // Taken before the test moves the mouse, as the reference for the hover and page comparisons.
  const auto normal = Shot();
  EXPECT_TRUE(guitest::SaveScreenshot(view, L"demo-normal"));
  const POINT start = CentreOf(open.item(kStartButton));
  guitest::MoveTo(view, start);
  // Leaves the button for another item and returns, so the hover look is checked after a second
  // entry.
  guitest::MoveTo(view, CentreOf(open.item(11)));
  guitest::MoveTo(view, start);
  const auto hover = Shot();
  EXPECT_TRUE(guitest::SaveScreenshot(view, L"demo-hover"));
  guitest::Press(view, start);
  const auto pressed = Shot();
  EXPECT_TRUE(guitest::SaveScreenshot(view, L"demo-pressed"));
  guitest::Release(view, start);
  tabs->SelectPage(2);
  guitest::Click(view, CentreOf(open.item(30)));
  const auto second_page = Shot();
  EXPECT_TRUE(guitest::SaveScreenshot(view, L"demo-second-page"));
  EXPECT_NE(PixelsOf(*hover, button), PixelsOf(*normal, button)) << "hover shows the normal look";
  EXPECT_NE(PixelsOf(*pressed, button), PixelsOf(*hover, button)) << "pressed shows the hover look";
  // Only the tab control's rectangle is compared, so a change elsewhere in the dialog cannot
  // satisfy this.
  EXPECT_NE(PixelsOf(*second_page, pages), PixelsOf(*normal, pages)) << "the second page shows the first";
}

TEST_F(DialogView, PictureItemsShowTheirImagesOnScreen) {
  HICON given = FlatIcon(16, 0x2080C0);
  // The attribute takes the handle as decimal text. The item uses the icon without this test
  // giving it up: it is destroyed at the end.
  ASSERT_TRUE(open.dialog().view().ChangeItemAttribute(
      kFileIcon, "iconhandle", std::to_string(reinterpret_cast<INT_PTR>(given))));
  const auto shot = Shot();

  // "icon": the system information icon, pixel for pixel as drawn over the body.
  const RECT icon = open.item(kSystemIcon)->rect();
  ASSERT_EQ(icon.right - icon.left, 32);
  kvtest::Canvas expected(32, 32);
  // The same colour as kBodyColour, given by channel because a COLORREF keeps red in its low byte.
  // Soft icon edges blend with the background, so both pictures need the same one.
  HBRUSH body = ::CreateSolidBrush(RGB(0xF5, 0xF7, 0xFA));
  const RECT square = {0, 0, 32, 32};
  ::FillRect(expected.dc(), &square, body);
  ::DeleteObject(body);
  ::DrawIconEx(expected.dc(), 0, 0, ::LoadIconW(nullptr, MAKEINTRESOURCEW(32516)), 32, 32, 0,
               nullptr, DI_NORMAL);
  // Comparisons add 0 or 1 to each count. Of 1024 pixels none may differ, and over 100 must be
  // other than body colour, or two blank pictures would match.
  int differing = 0, inked = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      differing += shot->pixel(icon.left + x, icon.top + y) != expected.pixel(x, y);
      inked += expected.pixel(x, y) != kBodyColour;
    }
  }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(inked, 100) << "the icon drew next to nothing";

  // "imglisth": images 0 and 2 side by side, no gap for the image without a skin.
  const RECT row = open.item(kImageRow)->rect();
  // The probes at 8, 24 and 40 lie in the middle of successive 16-pixel cells; the third cell is
  // empty and shows the body.
  EXPECT_EQ(shot->pixel(row.left + 8, row.top + 8), kStripNormal);
  EXPECT_EQ(shot->pixel(row.left + 24, row.top + 8), kStripPushed);
  EXPECT_EQ(shot->pixel(row.left + 40, row.top + 8), kBodyColour);

  // "memimage": the logo stretched over the item, transparent at its corners.
  const RECT memory = open.item(kMemoryImage)->rect();
  EXPECT_EQ(shot->pixel((memory.left + memory.right) / 2, (memory.top + memory.bottom) / 2),
            kLogoColour);
  EXPECT_EQ(shot->pixel(memory.left, memory.top), kBodyColour);

  // "iconfrommodule": the icon handed over by handle fills the item.
  const RECT file_icon = open.item(kFileIcon)->rect();
  // Two opposite corners show that the icon covers the item. The last pixel inside is at right - 1
  // and bottom - 1; the pixel at right already belongs to the body.
  for (POINT at : {POINT{file_icon.left, file_icon.top},
                   POINT{file_icon.right - 1, file_icon.bottom - 1}}) {
    EXPECT_EQ(shot->pixel(at.x, at.y), 0x2080C0u);
  }
  EXPECT_EQ(shot->pixel(file_icon.right, file_icon.top), kBodyColour);

  // "realwnd": the edit window is on screen where its item is.
  HWND edit = ::GetDlgItem(open.view(), kRealWindow);
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(::IsWindowVisible(edit));
  const RECT real = open.item(kRealWindow)->rect();
  const RECT edit_place = InView(open.view(), edit);
  EXPECT_TRUE(::EqualRect(&real, &edit_place));
  // Asked of the system because the edit's background follows the user's colours. The channels are
  // then swapped: COLORREF 0x010203 is compared as 0x030201.
  const COLORREF window = ::GetSysColor(COLOR_WINDOW);
  EXPECT_EQ(shot->pixel(real.right - 6, (real.top + real.bottom) / 2),
            uint32_t(GetRValue(window)) << 16 | GetGValue(window) << 8 | GetBValue(window));

  // Takes the handle away from the item before the icon is destroyed, so no later paint uses a
  // dead handle.
  open.dialog().view().ChangeItemAttribute(kFileIcon, "iconhandle", std::string("0"));
  ::DestroyIcon(given);
}

TEST_F(DialogView, IconFromAMissingFileDrawsNothing) {
  // Setting the attribute succeeds although the file does not exist; the failure shows only as an
  // item with nothing drawn.
  ASSERT_TRUE(open.dialog().view().ChangeItemAttribute(kFileIcon, "srcfile",
                                                        std::string("C:\\no\\such\\file.exe")));
  const auto shot = Shot();
  const RECT file_icon = open.item(kFileIcon)->rect();
  for (int y = file_icon.top; y < file_icon.bottom; ++y) {
    for (int x = file_icon.left; x < file_icon.right; ++x) {
      // ASSERT stops at the first wrong pixel instead of reporting every one of them.
      ASSERT_EQ(shot->pixel(x, y), kBodyColour) << x << "," << y;
    }
  }
}

TEST_F(DialogView, MovedRealWindowFollowsItsItemAndTellsTheDialog) {
  CBkDialogView& view = open.dialog().view();
  // Opening the dialog may already have placed the window, so moves are counted from here.
  const size_t before = Moves().size();
  ASSERT_TRUE(view.ChangeItemAttribute(kRealWindow, "pos", std::string("390,170,-16,194")));
  const RECT item = open.item(kRealWindow)->rect();
  EXPECT_EQ(item.top, 40 + 170);
  const auto moves = Moves();
  ASSERT_EQ(moves.size(), before + 1);
  EXPECT_EQ(moves.back().item_id, kRealWindow);
  // The notification, the item and the real window must all agree on one rectangle in view
  // coordinates.
  EXPECT_TRUE(::EqualRect(&moves.back().rect, &item));
  const RECT edit_place = InView(open.view(), ::GetDlgItem(open.view(), kRealWindow));
  EXPECT_TRUE(::EqualRect(&item, &edit_place));
  // The same place again moves nothing and tells nothing.
  view.ChangeItemAttribute(kRealWindow, "pos", std::string("390,170,-16,194"));
  EXPECT_EQ(Moves().size(), before + 1);
}

}  // namespace
