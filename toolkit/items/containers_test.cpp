/*
 * Tests the dialog container through items loaded from XML: where children land, which elements
 * become children, which item a point hits, and what is left after WM_DESTROY. PlaceTestItem gives
 * the outer dialog its rectangle where the result depends on coordinates.
 */
#include "toolkit/items/containers.h"

#include <gtest/gtest.h>

#include "toolkit/items/item_table.h"
#include "toolkit/items/items_test_support.h"

namespace {

// Null when the item is no CBkDialog; ownership stays with the caller's pointer.
CBkDialog* AsDialog(const std::unique_ptr<CBkWindow>& item) {
  return dynamic_cast<CBkDialog*>(item.get());
}

// A plain coordinate counts from the near edge, "-" from the far edge and "|" from the middle. The
// middle of the space is 110, 50, so child 2 runs from 90 to 130 and from 40 to 60. Child 5 has no
// position and starts at the space's top left corner with its own 30 by 12.
TEST(Dialog, PlacesChildrenByPos) {
  ASSERT_TRUE(BuildStylesFromXml("<style><class name=\"m10\" x-margin=\"10\"/></style>"));
  auto dialog = LoadTestItem(
      "<dlg class=\"m10\" pos=\"0,0,-0,-0\">"
      "<text id=\"1\" pos=\"0,0,-0,-0\"/>"
      "<text id=\"2\" pos=\"|-20,|-10,|20,|10\"/>"
      "<text id=\"3\" pos=\"5,8,105,8\"/>"
      "<text id=\"4\" pos=\"-105,8\">x</text>"
      "<text id=\"5\" width=\"30\" height=\"12\"/>"
      "</dlg>");
  PlaceTestItem(dialog.get(), 0, 0, 220, 100);
  struct Case {
    int id;
    RECT rect;
  };
  // The space is the dialog less its x-margin: 10 to 210 wide, 0 to 100 high.
  const Case cases[] = {{1, {10, 0, 210, 100}},
                        {2, {90, 40, 130, 60}},
                        {3, {15, 8, 115, 8}},
                        {5, {10, 0, 40, 12}}};
  for (const Case& c : cases) {
    const CBkWindow* child = AsDialog(dialog)->FindChildById(c.id);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->rect().left, c.rect.left) << c.id;
    EXPECT_EQ(child->rect().top, c.rect.top) << c.id;
    EXPECT_EQ(child->rect().right, c.rect.right) << c.id;
    EXPECT_EQ(child->rect().bottom, c.rect.bottom) << c.id;
  }
  // The left edge is 210 - 105. The width comes from measuring "x", which depends on the font, so
  // only a lower bound is checked.
  const CBkWindow* measured = AsDialog(dialog)->FindChildById(4);
  EXPECT_EQ(measured->rect().left, 105);
  EXPECT_EQ(measured->rect().top, 8);
  EXPECT_GT(measured->rect().right, 105);
}

// Only the inner dialog becomes a child: "div" and "combobox" give nothing, and the text inside
// the "div" is lost with it. Finding item 4 shows that the search goes down into nested dialogs.
TEST(Dialog, UnknownElementsCreateNothingBeneathThem) {
  auto dialog = LoadTestItem(
      "<dlg><div><text id=\"1\"/></div><!-- comment --><combobox id=\"2\"/>"
      "<dlg id=\"3\"><text id=\"4\"/></dlg></dlg>");
  EXPECT_EQ(AsDialog(dialog)->children().size(), 1u);
  EXPECT_EQ(AsDialog(dialog)->FindChildById(1), nullptr);
  EXPECT_EQ(AsDialog(dialog)->FindChildById(2), nullptr);
  ASSERT_NE(AsDialog(dialog)->FindChildById(4), nullptr);
  EXPECT_EQ(AsDialog(dialog)->FindChildById(4)->parent_handle(),
            AsDialog(dialog)->FindChildById(3)->handle());
}

// The transparent text comes first and covers the button, so the first check fails if transparent
// children can be hit.
TEST(Dialog, HitTesting) {
  auto dialog = LoadTestItem(
      "<dlg pos=\"0,0,-0,-0\">"
      "<text id=\"2\" transparent=\"1\" pos=\"0,0,100,100\"/>"  // lets the button be hit
      "<button id=\"1\" pos=\"0,0,50,20\"/>"
      "<dlg id=\"3\" onlydrawchild=\"1\" pos=\"0,30,100,60\"><button id=\"4\" pos=\"0,0,50,20\"/></dlg>"
      "<text id=\"5\" pos=\"60,0,90,20\" show=\"0\"/>"
      "</dlg>");
  PlaceTestItem(dialog.get(), 0, 0, 100, 100);
  // The lookup isn't checked for null, so it may be asked only for ids that exist in the XML
  // above.
  const auto handle_of = [&](int id) { return AsDialog(dialog)->FindChildById(id)->handle(); };
  EXPECT_EQ(dialog->ItemIdAtPoint(10, 10, 0), handle_of(1));
  EXPECT_EQ(dialog->ItemIdAtPoint(10, 35, 0), handle_of(3));  // the panel, never its child
  EXPECT_EQ(dialog->ItemIdAtPoint(70, 10, 0), dialog->handle());  // hidden: the dialog itself
  EXPECT_EQ(dialog->ItemIdAtPoint(150, 10, 0), 0);
}

TEST(Dialog, DestroyDeletesChildren) {
  auto dialog = LoadTestItem("<dlg><text id=\"1\"/><dlg><text id=\"2\"/></dlg></dlg>");
  // The handle is taken beforehand, because the item's pointer is dead after WM_DESTROY. Item 2
  // lies two levels down, so the check covers nested containers too.
  const int inner = AsDialog(dialog)->FindChildById(2)->handle();
  SendItemMessage(dialog.get(), WM_DESTROY, 0, 0);
  EXPECT_TRUE(AsDialog(dialog)->children().empty());
  EXPECT_EQ(LookupItemByHandle(inner), nullptr);
}

}  // namespace
