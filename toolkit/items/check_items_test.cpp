/*
 * Tests check and radio boxes in two ways: through a real dialog with simulated clicks, and with
 * WM_LBUTTONUP sent straight to items that belong to no dialog.
 */
#include "toolkit/items/check_items.h"

#include <gtest/gtest.h>

#include "toolkit/demo/demo_driver_test_support.h"
#include "toolkit/items/items_test_support.h"

namespace {

// The handler reads the box's state while it runs, so the sequence true, false shows that the bit
// changes before the notification goes out.
TEST(CheckBox, ClickTogglesAndTheClickNotificationSeesTheNewState) {
  guitest::OpenDialog open;
  std::vector<bool> seen;
  open.dialog().on_click = [&](CDemoDlg& dialog, int item) {
    if (item == 30) seen.push_back(IsChecked(dialog.view().FindItemById(30)));
  };
  const POINT box = guitest::CentreOf(open.item(30));
  guitest::Click(open.view(), box);
  guitest::Click(open.view(), box);
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

TEST(RadioBox, ClickChecksItAndClearsTheRestOfItsGroup) {
  guitest::OpenDialog open;
  CBkWindow* small = open.item(31);
  CBkWindow* large = open.item(32);
  ASSERT_TRUE(IsChecked(small)) << "check=\"1\" starts checked";
  guitest::Click(open.view(), guitest::CentreOf(large));
  EXPECT_TRUE(IsChecked(large));
  EXPECT_FALSE(IsChecked(small));
  // A second click on a checked radio leaves it checked, where a check box would flip.
  guitest::Click(open.view(), guitest::CentreOf(large));
  EXPECT_TRUE(IsChecked(large));
  EXPECT_FALSE(IsChecked(small));
}

// Each item is owned by its own pointer, so one member can be destroyed while the rest of its
// group lives on.
TEST(RadioBox, GroupsAreSeparateAndGoneMembersLeaveTheirGroup) {
  auto a1 = LoadTestItem("<radio group=\"a\" check=\"1\"/>");
  auto a2 = LoadTestItem("<radio group=\"a\"/>");
  auto b1 = LoadTestItem("<radio group=\"b\" check=\"1\"/>");
  auto plain1 = LoadTestItem("<radio check=\"1\"/>");
  auto plain2 = LoadTestItem("<radio/>");
  SendItemMessage(a2.get(), WM_LBUTTONUP, 0, 0);
  EXPECT_TRUE(IsChecked(a2.get()));
  EXPECT_FALSE(IsChecked(a1.get()));
  EXPECT_TRUE(IsChecked(b1.get())) << "another group";
  SendItemMessage(plain2.get(), WM_LBUTTONUP, 0, 0);
  EXPECT_FALSE(IsChecked(plain1.get())) << "radios without a group share one";
  // A checked member that is destroyed leaves its group; the others still work.
  a2.reset();
  SendItemMessage(a1.get(), WM_LBUTTONUP, 0, 0);
  EXPECT_TRUE(IsChecked(a1.get()));
  auto a3 = LoadTestItem("<radio group=\"a\"/>");
  // This radio joined after a2 had left, and clicking it still clears a1.
  SendItemMessage(a3.get(), WM_LBUTTONUP, 0, 0);
  EXPECT_FALSE(IsChecked(a1.get()));
}

}  // namespace
