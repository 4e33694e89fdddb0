// Wrapping any text at any width ends, places every character exactly once, in order, and never
// leaves a line empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "toolkit/items/tooltip_wrap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int width = int(int8_t(data[0])) * 4;
  const int font_height = data[1] % 64;
  std::wstring text;
  // Pairs of bytes as 16-bit characters, so both width classes occur.
  for (size_t i = 2; i + 1 < size; i += 2) text += wchar_t(data[i] | (data[i + 1] << 8));
  size_t next = 0;
  for (const TooltipLine& line : WrapTooltipText(text, width, font_height)) {
    if (line.start != next || line.length == 0) std::abort();
    next += line.length;
  }
  if (next != text.size()) std::abort();
  return 0;
}
