#include "toolkit/items/rich_text.h"

#include <gtest/gtest.h>

#include "drawing/tests/canvas_test_support.h"
#include "toolkit/demo/demo_driver_test_support.h"
#include "toolkit/items/items_test_support.h"

using kvtest::Canvas;

namespace {

// Whether any pixel of the row band [top, top + height) is not white.
bool InkedBand(const Canvas& canvas, int top, int height) {
  for (int y = top; y < top + height && y < canvas.height(); ++y) {
    for (int x = 0; x < canvas.width(); ++x) {
      if (canvas.pixel(x, y) != 0xFFFFFF) return true;
    }
  }
  return false;
}

std::unique_ptr<CBkWindow> PaintRichText(Canvas& canvas, const std::string& xml) {
  auto item = LoadTestItem(xml);
  PlaceTestItem(item.get(), 0, 0, canvas.width(), canvas.height());
  item->PaintInRegion(canvas.dc(), nullptr);
  return item;
}

TEST(RichText, LongRunWrapsAtTheRightEdgeOneLineSpacingLower) {
  Canvas canvas(60, 100);
  PaintRichText(canvas, "<richtext pos=\"0,0,-0,-0\">abcdefghijklmnopqrstuvwxyz</richtext>");
  EXPECT_TRUE(InkedBand(canvas, 0, 20));
  EXPECT_TRUE(InkedBand(canvas, 20, 20));
}

TEST(RichText, AreaNarrowerThanOneCharacterStillMovesOn) {
  // Each line takes at least one character, so the run ends, four lines down.
  Canvas canvas(40, 120);
  PaintRichText(canvas, "<richtext pos=\"0,0,3,-0\">WWWW</richtext>");
  for (int line = 0; line < 4; ++line) EXPECT_TRUE(InkedBand(canvas, line * 20, 20)) << line;
  EXPECT_FALSE(InkedBand(canvas, 80, 40));
}

TEST(RichText, LinkThatDoesNotFitMovesToTheNextLineWhole) {
  Canvas canvas(100, 100);
  auto item = PaintRichText(
      canvas,
      "<richtext pos=\"0,0,-0,-0\">abcdefghijklmno <a id=\"7\">a link text</a> after</richtext>");
  auto* rich = dynamic_cast<CBkRichText*>(item.get());
  ASSERT_EQ(rich->links().size(), 1u);
  EXPECT_EQ(rich->links()[0].id, 7);
  EXPECT_EQ(rich->links()[0].rect.left, 0);
  EXPECT_EQ(rich->links()[0].rect.top, 20);
  EXPECT_EQ(rich->links()[0].text, L"a link text");
}

TEST(RichText, LinkClickSendsItsIdAsARichTextClick) {
  guitest::OpenDialog open;
  auto* rich = dynamic_cast<CBkRichText*>(open.item(50));
  ASSERT_NE(rich, nullptr);
  ::RedrawWindow(open.view(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  ASSERT_EQ(rich->links().size(), 1u) << "links are laid out at the first paint";
  const RECT& link = rich->links()[0].rect;
  const POINT at = {(link.left + link.right) / 2, (link.top + link.bottom) / 2};
  guitest::Click(open.view(), at);
  // The link's click first, then the item's own (the rich text has an id as well).
  EXPECT_EQ(guitest::ClickedItems(open.dialog()), (std::vector<int>{7, 50}));
  for (const CDemoDlg::Notification& n : open.dialog().notifications) {
    if (n.item_id == 7) { EXPECT_EQ(n.tag, "richtext"); }
  }
  // A press on the text beside the link sends only the item's own click.
  open.dialog().notifications.clear();
  guitest::Click(open.view(), POINT{rich->rect().left + 2, link.top + 2});
  EXPECT_EQ(guitest::ClickedItems(open.dialog()), (std::vector<int>{50}));
}

}  // namespace
