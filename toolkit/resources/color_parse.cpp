/*
 * Turns attribute text into numbers without reporting errors: bad input becomes 0 or ends the
 * number early.
 */
#include "toolkit/resources/color_parse.h"

#include <climits>

unsigned ParseHex(std::string_view text, int digits) {
  const size_t count = digits < 0 ? text.size() : std::min(text.size(), size_t(digits));
  unsigned value = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9') digit = unsigned(c - '0');
    else if (c >= 'a' && c <= 'f') digit = unsigned(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = unsigned(c - 'A' + 10);
    else return 0;
    // Beyond eight digits the earliest ones are shifted out: "123456789" gives 0x23456789.
    value = (value << 4) | digit;
  }
  return value;
}

COLORREF ParseColor(std::string_view text) {
  const auto pair = [&](size_t at) {
    return at < text.size() ? ParseHex(text.substr(at), 2) : 0u;
  };
  return RGB(pair(0), pair(2), pair(4));
}

int ParseDecimal(std::string_view text) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++i;
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // The cap sits one above INT_MAX so that a negated value can still reach INT_MIN; it also
    // keeps the next multiplication from overflowing however many digits follow.
    if (value > INT_MAX) value = INT_MAX + 1LL;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return int(value);
}
