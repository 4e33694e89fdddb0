#include "toolkit/items/tooltip_wrap.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct WrapCase {
  const char* what;
  std::wstring text;
  int width;
  int font_height;
  std::vector<size_t> lengths;  // of the lines, in order
};

TEST(TooltipWrap, LinesTakeWhatFitsAndEveryLineAtLeastOneCharacter) {
  const std::wstring long_text(10000, L'x');
  const WrapCase cases[] = {
      {"empty text: no line", L"", 174, 12, {}},
      {"fits on one line", L"abcdef", 174, 12, {6}},
      // 6 px per Latin character: 29 fit in 174, the 30th would pass it.
      {"Latin breaks after 29", std::wstring(30, L'a'), 174, 12, {29, 1}},
      {"exactly the width fits", std::wstring(29, L'a'), 174, 12, {29}},
      // Characters above U+00FF count the full height.
      {"wide characters", std::wstring(15, L'\x5B8B'), 174, 12, {14, 1}},
      {"mixed widths", L"ab\x5B8B\x5B8B" L"cd", 24, 12, {3, 3}},
      // One character wider than the line: it still gets a line, and the text ends.
      {"over-wide character alone", L"\x5B8B", 5, 12, {1}},
      {"over-wide characters", L"\x5B8B\x5B8B\x5B8B", 5, 12, {1, 1, 1}},
      {"zero width", L"abc", 0, 12, {1, 1, 1}},
      {"negative width", L"ab", -10, 12, {1, 1}},
      {"10,000 characters", long_text, 174, 12, std::vector<size_t>(344, 29)},
  };
  for (const WrapCase& c : cases) {
    const auto lines = WrapTooltipText(c.text, c.width, c.font_height);
    std::vector<size_t> lengths;
    size_t next = 0;
    for (const TooltipLine& line : lines) {
      EXPECT_EQ(line.start, next) << c.what;
      next = line.start + line.length;
      lengths.push_back(line.length);
    }
    std::vector<size_t> expected = c.lengths;
    if (c.text.size() == 10000) expected.push_back(10000 - 344 * 29);
    EXPECT_EQ(lengths, expected) << c.what;
    EXPECT_EQ(next, c.text.size()) << c.what;
  }
}

}  // namespace
