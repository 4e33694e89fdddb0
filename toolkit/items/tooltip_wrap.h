#pragma once
// Line breaking of the tracking tooltip, kept free of Win32 so it can be fuzzed on the host: a
// character above U+00FF counts the font's full height wide, any other half of it.
#include <cstddef>
#include <string_view>
#include <vector>

struct TooltipLine {
  size_t start;
  size_t length;
};

// The lines of the text in a width of `width` pixels. Every line takes at least one character,
// so a character wider than the whole line still gets a line of its own and the text always
// ends; the lines cover the text once, in order. An empty text has no line.
std::vector<TooltipLine> WrapTooltipText(std::wstring_view text, int width, int font_height);
