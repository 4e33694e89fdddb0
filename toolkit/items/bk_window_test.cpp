/*
 * Checks how a windowless item takes its attributes from XML, how it arrives at its size mode and
 * rectangle, how handles are given out, and how its state combines with that of its ancestors.
 * Items are built from XML strings with LoadTestItem and read back through their accessors or the
 * handle table. The fixture builds the style class "grey" before each test, so a case that names
 * it depends on that set-up.
 */
#include "toolkit/items/bk_window.h"

#include <gtest/gtest.h>

#include "toolkit/items/item_table.h"
#include "toolkit/items/items_test_support.h"
#include "toolkit/resources/string_table.h"
#include "toolkit/style/font_pool.h"

namespace {

class ItemModel : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no case is compared against a style
  // class that was never built.
  void SetUp() override {
    ASSERT_TRUE(BuildStylesFromXml(
        "<style><class name=\"grey\" crtext=\"333333\" crbg=\"EEEEEE\" font=\"0004\"/></style>"));
  }
};

// A class writes over what came before it and gives way to what follows. In the second case grey's
// 333333 replaces the earlier 7D7D7D; in the third the earlier crbg is lost and the later crtext
// stays. An unknown class sets nothing, so crtext keeps kNoColor.
TEST_F(ItemModel, AttributesApplyInDocumentOrderAroundClass) {
  struct Case {
    const char* xml;
    COLORREF crtext;
    COLORREF crbg;
  };
  // Attributes are written red first, while a COLORREF holds red in its low byte: "010203" becomes
  // 0x030201. The grey values read the same both ways.
  const Case cases[] = {
      {"<text class=\"grey\" crtext=\"7D7D7D\"/>", 0x7D7D7D, 0xEEEEEE},
      {"<text crtext=\"7D7D7D\" class=\"grey\"/>", 0x333333, 0xEEEEEE},
      {"<text crbg=\"010203\" class=\"grey\" crtext=\"7D7D7D\"/>", 0x7D7D7D, 0xEEEEEE},
      {"<text class=\"nothing\" crbg=\"010203\"/>", kNoColor, 0x030201},
  };
  for (const Case& c : cases) {
    auto item = LoadTestItem(c.xml);
    ASSERT_TRUE(item) << c.xml;
    EXPECT_EQ(item->style().crtext, c.crtext) << c.xml;
    EXPECT_EQ(item->style().crbg, c.crbg) << c.xml;
  }
}

// A positive number gives a fixed side, "full" a full one, and zero, a negative number or no
// attribute an auto one. A full side still reads 0 here, because nothing has offered the item any
// space yet.
TEST_F(ItemModel, WidthAndHeightModes) {
  struct Case {
    const char* xml;
    int mode;
    LONG right, bottom;
  };
  const Case cases[] = {
      {"<text width=\"full\" height=\"20\"/>", WIDTH_FULL | HEIGHT_FIXED | POS_FLOW, 0, 20},
      {"<text width=\"80\" height=\"full\" float=\"1\"/>", WIDTH_FIXED | HEIGHT_FULL | POS_FLOAT, 80,
       0},
      {"<text width=\"-5\" height=\"0\"/>", WIDTH_AUTO | HEIGHT_AUTO | POS_FLOW, 10, 0},
      {"<text/>", WIDTH_AUTO | HEIGHT_AUTO | POS_FLOW, 10, 0},
      // A valid pos: measured; width, height and float are not read.
      {"<text pos=\"5,5\" width=\"80\" height=\"30\" float=\"1\"/>", WIDTH_AUTO | HEIGHT_AUTO, 0, 0},
      // An invalid pos (three entries) is ignored.
      {"<text pos=\"1,2,3\" width=\"80\" height=\"30\"/>", WIDTH_FIXED | HEIGHT_FIXED | POS_FLOW, 80,
       30},
  };
  for (const Case& c : cases) {
    auto item = LoadTestItem(c.xml);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->size_mode(), c.mode) << c.xml;
    EXPECT_EQ(item->rect().right, c.right) << c.xml;  // an empty text measures 0 + 10 wide
    // An auto height depends on the font, so the bottom is compared only for fixed and full
    // heights.
    if (c.mode & (HEIGHT_FIXED | HEIGHT_FULL)) { EXPECT_EQ(item->rect().bottom, c.bottom) << c.xml; }
  }
}

// Both 0 and 1 pass SUCCEEDED, which derived classes test before they try their own names; E_FAIL
// stands for an unknown name as well as a bad value. The cases share one item, so the accessors
// below see what all of them left behind.
TEST_F(ItemModel, AttributeResults) {
  auto item = LoadTestItem("<text/>");
  struct Case {
    const char* name;
    const char* value;
    HRESULT result;
  };
  const Case cases[] = {{"class", "grey", 0},       {"id", "12", 1},         {"crbg", "FF0000", 1},
                        {"href", "http://x", 1},    {"valign", "middle", 0}, {"valign", "midle", E_FAIL},
                        {"align", "right", 0},      {"align", "centre", E_FAIL},
                        {"pos", "", 1},             {"transparent", "1", 1}, {"colour", "1", E_FAIL}};
  for (const Case& c : cases) {
    EXPECT_EQ(item->ApplyAttribute(c.name, c.value, true), c.result) << c.name << "=" << c.value;
  }
  EXPECT_EQ(item->id(), 12);
  EXPECT_EQ(item->valign(), kVAlignMiddle);  // the misspelt value left it unchanged
  EXPECT_EQ(item->align(), kAlignRight);
  EXPECT_TRUE(item->transparent());
}

// Case counts, and "div" is refused although CBkPanel declares it as its tag.
TEST_F(ItemModel, FactoryNamesAreExact) {
  for (const char* tag : {"dlg", "dlgfile", "text", "button", "img", "progress", "imgbtn",
                          "realwnd", "hr", "check", "icon", "tabctrl", "radio", "richtext", "link",
                          "memimage", "imglisth", "iconfrommodule"}) {
    std::unique_ptr<CBkWindow> item(CreateChildByTag(tag));
    ASSERT_TRUE(item) << tag;
    EXPECT_STREQ(item->TagName(), tag);
    EXPECT_TRUE(item->MatchesTag(tag));
  }
  for (const char* tag : {"Text", "BUTTON", "div", "combobox", "tab", "style", "layer", ""}) {
    EXPECT_EQ(CreateChildByTag(tag), nullptr) << tag;
  }
  // A class never answers to its base class's element name.
  std::unique_ptr<CBkWindow> image_button(CreateChildByTag("imgbtn"));
  EXPECT_FALSE(image_button->MatchesTag("img"));
}

// A handle kept after its item is gone finds nothing, and can't reach a newer item by accident.
TEST_F(ItemModel, HandlesCountUpAndAreNeverReused) {
  auto first = LoadTestItem("<text/>");
  const int gone = first->handle();
  first.reset();
  EXPECT_EQ(LookupItemByHandle(gone), nullptr);
  auto second = LoadTestItem("<text/>");
  EXPECT_GT(second->handle(), gone);
  EXPECT_EQ(LookupItemByHandle(second->handle()), second.get());
  EXPECT_EQ(RegisterItem(nullptr), 0);
}

// The child holds only its parent's handle and isn't owned by the parent, so it outlives the reset
// below.
TEST_F(ItemModel, DisabledOrHiddenAncestorsCount) {
  auto parent = LoadTestItem("<dlg/>");
  auto child = LoadTestItem("<text/>", parent->handle());
  parent->SetItemState(ITEM_STATE_DISABLED | ITEM_STATE_HIDDEN, 0);
  EXPECT_TRUE(child->IsItemDisabled(true));
  EXPECT_FALSE(child->IsItemDisabled(false));
  EXPECT_FALSE(child->IsItemVisible(true));
  EXPECT_TRUE(child->IsItemVisible(false));
  // Once the parent is gone, the walk stops at the table.
  parent.reset();
  EXPECT_FALSE(child->IsItemDisabled(true));
  // The second call answers the old state, HOVER, and leaves (HOVER | PUSHED) & ~HOVER, which is
  // PUSHED.
  EXPECT_EQ(child->SetItemState(ITEM_STATE_HOVER, 0), 0);
  EXPECT_EQ(child->SetItemState(ITEM_STATE_PUSHED, ITEM_STATE_HOVER), ITEM_STATE_HOVER);
  EXPECT_EQ(child->state(), ITEM_STATE_PUSHED);
}

// The string must be set before the item loads, because the reference is replaced during loading.
TEST_F(ItemModel, TextExpandsStringReferencesAndShowHides) {
  BkString::Set(2, L"Deep scan");
  auto item = LoadTestItem("<text show=\"0\">%str2%</text>");
  EXPECT_EQ(item->inner_text(), L"Deep scan");
  EXPECT_FALSE(item->IsItemVisible(false));
}

// A position of two coordinates leaves the item auto-sized, so new text changes the rectangle
// without placing it again. The item stands at x 0, so its right edge is its width.
TEST_F(ItemModel, ReplacedTextIsMeasuredAgainWhenAuto) {
  auto item = LoadTestItem("<text pos=\"0,0\">ab</text>");
  PlaceTestItem(item.get(), 0, 0, 500, 100);
  const LONG short_width = item->rect().right;
  item->ReplaceText(L"a considerably longer text than before");
  EXPECT_GT(item->rect().right, short_width);
  EXPECT_EQ(item->inner_text(), L"a considerably longer text than before");
}

}  // namespace
