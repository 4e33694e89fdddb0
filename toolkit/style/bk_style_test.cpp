/*
 * Fills the process-wide style pool from short XML texts, or from a resource, and reads the
 * entries back by name. Since every test shares that pool, the ones that read it rebuild it first
 * and rely on nothing left by another test. The attribute test works on a local BkStyle instead,
 * so it sees the result codes directly.
 */
#include "toolkit/style/bk_style.h"

#include <gtest/gtest.h>

#include "toolkit/style/font_pool.h"

namespace {

TEST(StylePool, ClassesMergeAndApplyInDocumentOrder) {
  ASSERT_TRUE(BuildStylesFromXml(
      "<style>"
      "<class name=\"a\" crtext=\"112233\"/>"
      "<class name=\"a\" crbg=\"445566\"/>"  // the same class again: changes the entry
      "<class name=\"m\" margin=\"10\" x-margin=\"4\" textmode=\"25\" cursor=\"hand\"/>"
      "<class crtext=\"FFFFFF\"/>"              // no name: skipped
      "<other name=\"o\" crtext=\"FFFFFF\"/>"   // not a class
      "<class name=\"c\" cursor=\"wait\" unknown=\"1\" linespacing=\"24\" spacing=\"3\"/>"
      "</style>"));
  const BkStyle& a = GetStyleByName("a");
  // Colour text is red, green, blue, but a COLORREF keeps red in its low byte, so "112233" reads
  // back as 0x332211.
  EXPECT_EQ(a.crtext, 0x332211u);
  EXPECT_EQ(a.crbg, 0x665544u);
  EXPECT_EQ(a.name, "a");
  const BkStyle& m = GetStyleByName("m");
  // margin sets both margins to 10, then the later x-margin replaces the horizontal one only.
  EXPECT_EQ(m.x_margin, 4);
  EXPECT_EQ(m.y_margin, 10);
  EXPECT_EQ(m.text_mode, 0x25u);
  EXPECT_EQ(m.cursor, kHandCursor);
  const BkStyle& c = GetStyleByName("c");
  EXPECT_EQ(c.cursor, kArrowCursor);  // an unknown cursor word changes nothing
  EXPECT_EQ(c.line_spacing, 24);
  EXPECT_EQ(c.spacing, 3);
  // Compares addresses, not values: the "other" element made no entry, so its name leads to the
  // shared default style.
  EXPECT_EQ(&GetStyleByName("o"), &GetStyleByName(""));
}

TEST(StylePool, UnknownNameGivesTheDefaultStyle) {
  ASSERT_TRUE(BuildStylesFromXml("<style/>"));
  const BkStyle& style = GetStyleByName("never-defined");
  EXPECT_EQ(style.crbg, kNoColor);
  EXPECT_EQ(style.crtext, kNoColor);
  EXPECT_EQ(style.crdisabled, 0xCCCCCCu);
  EXPECT_EQ(style.text_mode, UINT(DT_SINGLELINE | DT_VCENTER));
  EXPECT_EQ(style.line_spacing, 20);
  EXPECT_EQ(style.font, nullptr);
  EXPECT_TRUE(style.skin_name.empty());
}

TEST(StylePool, BrokenTextLeavesOnlyTheDefault) {
  ASSERT_TRUE(BuildStylesFromXml("<style><class name=\"a\" crtext=\"112233\"/></style>"));
  EXPECT_FALSE(BuildStylesFromXml("<style><class name=\"a\""));
  EXPECT_EQ(GetStyleByName("a").crtext, kNoColor);
  // A wrong root is not a failure: the build succeeds, but adds no class.
  EXPECT_TRUE(BuildStylesFromXml("<skins><class name=\"a\" crtext=\"112233\"/></skins>"));
  EXPECT_EQ(GetStyleByName("a").crtext, kNoColor);
}

TEST(StylePool, AttributeResults) {
  BkStyle style;
  struct Case {
    const char* name;
    const char* value;
    HRESULT result;
  };
  // 1 is S_FALSE and 0 is S_OK, so both count as success.
  const Case cases[] = {{"crtext", "102030", 1}, {"name", "x", 0},      {"font", "0104", 0},
                        {"cursor", "hand", 1},   {"cursor", "no", E_FAIL}, {"colour", "1", E_FAIL}};
  for (const Case& c : cases) EXPECT_EQ(style.ApplyAttribute(c.name, c.value, true), c.result) << c.name;
  EXPECT_EQ(style.font, GetFontByFlags(0x0104));
}

TEST(StylePool, MissingResourceKeepsThePool) {
  ASSERT_TRUE(BuildStylesFromXml("<style><class name=\"kept\" crtext=\"010203\"/></style>"));
  EXPECT_FALSE(LoadStyleDefinitions(999));
  EXPECT_EQ(GetStyleByName("kept").crtext, 0x030201u);
  EXPECT_TRUE(LoadStyleDefinitions(101));
  EXPECT_EQ(GetStyleByName("btn").skin_name, "btnface");
}

}  // namespace
