/*
 * Checks the three parsers against tables of texts and expected values, and prints the text of a
 * case that fails.
 */
#include "toolkit/resources/color_parse.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseHex, DigitsOfEitherCaseAndAnythingElseGivesZero) {
  struct Case {
    const char* text;
    int digits;
    unsigned value;
  };
  // "0104" gives 0x104, so a leading zero has no special meaning, and "12345" limited to two
  // digits stops at 0x12.
  const Case cases[] = {{"ff", 2, 0xFF},   {"A5", -1, 0xA5}, {"0104", -1, 0x104}, {"1204", 4, 0x1204},
                        {"12345", 2, 0x12}, {"1g", 2, 0},     {"", -1, 0},         {"25", -1, 0x25},
                        {"FE00", -1, 0xFE00}, {" 1", -1, 0}};
  for (const Case& c : cases) EXPECT_EQ(ParseHex(c.text, c.digits), c.value) << c.text;
}

TEST(ParseColor, RrGgBbBecomesAColorref) {
  struct Case {
    const char* text;
    COLORREF colour;
  };
  // In "12GG56" red 12 lands in the low byte, the bad green pair turns 0 and blue 56 still counts,
  // giving 0x560012.
  const Case cases[] = {{"FF0000", 0x0000FF}, {"00ff00", 0x00FF00}, {"0000FF", 0xFF0000},
                        {"7D7D7D", 0x7D7D7D}, {"12GG56", 0x560012}, {"1234", 0x003412},
                        {"AB", 0x0000AB},     {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(ParseColor(c.text), c.colour) << c.text;
}

TEST(ParseDecimal, LeadingSignAndDigitsOnly) {
  struct Case {
    const char* text;
    int value;
  };
  // The smallest int is written as a subtraction because 2147483648 does not fit an int before the
  // minus is applied.
  const Case cases[] = {{"42", 42}, {"-5", -5}, {"12px", 12}, {"abc", 0}, {"", 0}, {"-", 0},
                        {"+3", 0},  {" 7", 0},  {"99999999999", 2147483647},
                        {"-99999999999", -2147483647 - 1}};
  for (const Case& c : cases) EXPECT_EQ(ParseDecimal(c.text), c.value) << c.text;
}

}  // namespace
