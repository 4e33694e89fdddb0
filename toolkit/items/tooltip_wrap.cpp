/*
 * Breaks text greedily in one pass: a line grows until the next character would pass the width,
 * and that character then opens the next line.
 */
#include "toolkit/items/tooltip_wrap.h"

namespace {

int EstimatedWidth(wchar_t c, int font_height) {
  return static_cast<unsigned long>(c) > 0xFF ? font_height : font_height / 2;
}

}  // namespace

std::vector<TooltipLine> WrapTooltipText(std::wstring_view text, int width, int font_height) {
  std::vector<TooltipLine> lines;
  size_t start = 0;
  long long used = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // At width 24 and height 12, "ab" and one wide character use 6 + 6 + 12 = 24 and still fit.
    const int advance = EstimatedWidth(text[i], font_height);
    // A line that is still empty takes the character whatever its width.
    if (i > start && used + advance > width) {
      lines.push_back({start, i - start});
      start = i;
      used = 0;
    }
    used += advance;
  }
  if (start < text.size()) lines.push_back({start, text.size() - start});
  return lines;
}
