/*
 * Turns a comma-separated version into a display line by reading up to four numbers from the left
 * and writing them from the right. Reading stops at the first thing that does not fit, and parts
 * not reached stay 0.
 */
#include "shell/version_text.h"

#include <climits>
#include <cwctype>

namespace {

// One decimal number as "%d" reads it: blanks, an optional sign, digits (held at the int range).
bool ReadNumber(std::wstring_view text, size_t& at, int& number) {
  while (at < text.size() && std::iswspace(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == L'+' || text[at] == L'-')) negative = text[at++] == L'-';
  const size_t first = at;
  long long value = 0;
  while (at < text.size() && text[at] >= L'0' && text[at] <= L'9') {
    // Growth stops once the value passes INT_MAX, so it cannot overflow, yet the remaining digits
    // are still consumed: 99999999999 stops at 9999999999 and is held at 2147483647.
    if (value <= INT_MAX) value = value * 10 + (text[at] - L'0');
    ++at;
  }
  if (at == first) return false;
  if (negative) value = -value;
  number = int(value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : value);
  return true;
}

}  // namespace

std::wstring ProductVersionText(std::wstring_view product_version) {
  int parts[4] = {0, 0, 0, 0};
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      // The comma must follow the digits directly; blanks are skipped only before a number.
      if (at >= product_version.size() || product_version[at] != L',') break;
      ++at;
    }
    if (!ReadNumber(product_version, at, parts[i])) break;
  }
  // At least one part stays: "3,2,0,0" keeps two and gives 2.3, while empty text gives 0.
  int shown = 4;
  while (shown > 1 && parts[shown - 1] == 0) --shown;
  std::wstring text = L"Version ";
  for (int i = shown - 1; i >= 0; --i) {
    text += std::to_wstring(parts[i]);
    if (i > 0) text += L'.';
  }
  return text;
}
