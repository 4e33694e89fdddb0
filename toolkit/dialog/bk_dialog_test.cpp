/*
 * Runs the demo dialog as a real window and checks its modal results, size, shape, painting and
 * owner handling. Tests that need a running loop act from the after_show callback, which has to
 * bring that loop to an end, and they check the values it captured once RunModal returns. Tests of
 * a standing window use guitest::OpenDialog and inspect its handles directly.
 */
#include "toolkit/dialog/bk_dialog.h"

#include <gtest/gtest.h>

#include <vector>

#include "toolkit/demo/demo_driver_test_support.h"

namespace {

class ToolkitDialog : public ::testing::Test {
 protected:
  void SetUp() override { guitest::PrepareDemo(); }
};

// No on_click is set here, so the click on item 2 ends the dialog with the item's id, which is the
// 2 that RunModal answers.
TEST_F(ToolkitDialog, EscapeArrivesAsItemTwo) {
  CDemoDlg dialog;
  dialog.after_show = [](CDemoDlg& shown) {
    ::SendMessageW(shown.hwnd(), WM_KEYDOWN, VK_ESCAPE, 0);
  };
  EXPECT_EQ(dialog.RunModal(), 2);
  EXPECT_EQ(guitest::ClickedItems(dialog), (std::vector<int>{2}));
  EXPECT_EQ(dialog.hwnd(), nullptr) << "the window is destroyed after the loop";
}

TEST_F(ToolkitDialog, EscapeWithoutHandlerLeavesTheDialogOpen) {
  CDemoDlg dialog;
  bool still_open = false;
  // An empty on_click takes the place of ending the dialog, so both clicks are recorded but
  // neither closes it.
  dialog.on_click = [](CDemoDlg&, int) {};
  dialog.after_show = [&](CDemoDlg& shown) {
    ::SendMessageW(shown.hwnd(), WM_KEYDOWN, VK_ESCAPE, 0);
    ::SendMessageW(shown.hwnd(), WM_CLOSE, 0, 0);
    still_open = ::IsWindowVisible(shown.hwnd()) != FALSE;
    shown.EndModal(5);
  };
  EXPECT_EQ(dialog.RunModal(), 5);
  EXPECT_TRUE(still_open);
  EXPECT_EQ(guitest::ClickedItems(dialog), (std::vector<int>{2, 2}));  // Esc and the close command
}

TEST_F(ToolkitDialog, LayerOf800By563HasThatSizeAndCutCorners) {
  guitest::OpenDialog large(kLargeLayout);
  HWND window = large.dialog().hwnd();
  RECT outer, client;
  ::GetWindowRect(window, &outer);
  ::GetClientRect(window, &client);
  EXPECT_EQ(outer.right - outer.left, 800);
  EXPECT_EQ(outer.bottom - outer.top, 563);
  EXPECT_EQ(client.right, 800);
  EXPECT_EQ(client.bottom, 563);
  RECT view;
  ::GetWindowRect(large.view(), &view);
  EXPECT_EQ(view.right - view.left, 800);
  HRGN region = ::CreateRectRgn(0, 0, 0, 0);
  // GetWindowRgn copies into a region that must already exist and answers ERROR when the window
  // has none; the copy belongs to the test.
  ASSERT_NE(::GetWindowRgn(window, region), ERROR);
  EXPECT_FALSE(::PtInRegion(region, 0, 0));
  EXPECT_FALSE(::PtInRegion(region, 799, 562));
  EXPECT_TRUE(::PtInRegion(region, 2, 0));
  EXPECT_TRUE(::PtInRegion(region, 400, 300));
  ::DeleteObject(region);
  EXPECT_TRUE(guitest::SaveScreenshot(large.view(), L"layer-800x563"));
}

TEST_F(ToolkitDialog, PaintOfADialogItsViewCoversLeavesNothingForLaterPaints) {
  // A repaint forced from another thread sends a paint message to each window still waiting
  // for one: the dialog's own paint leaves none behind.
  guitest::OpenDialog large(kLargeLayout);
  HWND window = large.dialog().hwnd();
  ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
  // Without a pending update in the view, the checks after the paint would pass without proving
  // anything.
  ASSERT_TRUE(::GetUpdateRect(large.view(), nullptr, FALSE));
  ::SendMessageW(window, WM_PAINT, 0, 0);
  EXPECT_FALSE(::GetUpdateRect(window, nullptr, FALSE));
  EXPECT_FALSE(::GetUpdateRect(large.view(), nullptr, FALSE));
}

TEST_F(ToolkitDialog, NestedDialogDisablesItsOwnerUntilItEnds) {
  CDemoDlg outer;
  bool owner_disabled_inside = false, owner_enabled_after = false;
  INT_PTR inner_result = 0;
  outer.after_show = [&](CDemoDlg& shown) {
    CDemoDlg inner(kNestedLayout);
    inner.after_show = [&](CDemoDlg& nested) {
      owner_disabled_inside = !::IsWindowEnabled(shown.hwnd());
      guitest::SaveScreenshot(nested.GetViewWindow(), L"nested-dialog");
      // Enter arrives as item 1, which ends the nested dialog with 1.
      ::SendMessageW(nested.hwnd(), WM_KEYDOWN, VK_RETURN, 0);
    };
    inner_result = inner.RunModal(shown.hwnd());
    // Read between the inner return and EndModal, while the outer window still exists.
    owner_enabled_after = ::IsWindowEnabled(shown.hwnd()) != FALSE;
    shown.EndModal(3);
  };
  EXPECT_EQ(outer.RunModal(), 3);
  EXPECT_EQ(inner_result, 1);
  EXPECT_TRUE(owner_disabled_inside);
  EXPECT_TRUE(owner_enabled_after);
}

TEST_F(ToolkitDialog, QuitInNestedDialogEndsBothLoopsAndStaysQueued) {
  CDemoDlg outer;
  bool inner_returned = false;
  outer.after_show = [&](CDemoDlg& shown) {
    CDemoDlg inner(kNestedLayout);
    // Neither dialog calls EndModal, so the inner loop must pass the quit on for the outer one to
    // stop, and the outer result stays 0.
    inner.after_show = [](CDemoDlg&) { ::PostQuitMessage(7); };
    inner.RunModal(shown.hwnd());
    inner_returned = true;
  };
  EXPECT_EQ(outer.RunModal(), 0);
  EXPECT_TRUE(inner_returned);
  MSG quit;
  // Taking the message off the queue also keeps it from ending the loop of a later test.
  ASSERT_TRUE(::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(quit.wParam, 7u);
}

TEST_F(ToolkitDialog, MissingLayoutAnswersZeroAndLeavesTheOwnerEnabled) {
  guitest::OpenDialog owner;
  HWND owner_window = owner.dialog().hwnd();
  CDemoDlg missing(4242);
  EXPECT_EQ(missing.RunModal(owner_window), 0);
  // A failed creation must not leave the owner disabled, since no modal loop follows to enable it
  // again.
  EXPECT_TRUE(::IsWindowEnabled(owner_window));
  CDemoDlg no_layout(0);
  EXPECT_EQ(no_layout.CreateToolkitDialog(nullptr, nullptr), nullptr);
}

TEST_F(ToolkitDialog, WindowDestroyedByItsHandlerEndsTheLoop) {
  CDemoDlg dialog;
  // No result code is given, so the loop has to notice that the window is gone and answer 0.
  dialog.after_show = [](CDemoDlg& shown) { ::DestroyWindow(shown.hwnd()); };
  EXPECT_EQ(dialog.RunModal(), 0);
}

}  // namespace
