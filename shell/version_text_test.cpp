/*
 * Checks ProductVersionText against a table of inputs and exact results, covering separators,
 * blanks, zero parts, a sign, unreadable text, an oversized number and a fifth part.
 */
#include "shell/version_text.h"

#include <gtest/gtest.h>

namespace {

TEST(ProductVersionText, NumbersInReverseWithoutLeadingZeroParts) {
  const struct {
    const wchar_t* version;
    const wchar_t* text;
  } cases[] = {
      {L"1,0,1,221", L"Version 221.1.0.1"},
      {L"1.0.1.221", L"Version 1"},
      {L"1, 0, 1, 221", L"Version 221.1.0.1"},
      {L"3,2,0,0", L"Version 2.3"},
      {L"0,0,5,0", L"Version 5.0.0"},
      {L"7", L"Version 7"},
      {L"", L"Version 0"},
      {L"abc", L"Version 0"},
      {L"1,2,x,4", L"Version 2.1"},
      {L"-1,0,0,0", L"Version -1"},
      {L"99999999999,1", L"Version 1.2147483647"},
      {L"1,2,3,4,5", L"Version 4.3.2.1"},
  };
  // Printing the input on failure tells the rows apart.
  for (const auto& c : cases) EXPECT_EQ(ProductVersionText(c.version), c.text) << c.version;
}

}  // namespace
