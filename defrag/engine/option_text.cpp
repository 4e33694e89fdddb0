/*
 * Parses option text into numbers and clamps numeric settings. Input out of range ends at the
 * nearest bound instead of wrapping, and the fractional parser takes its whole part from the
 * integer one, then scans for the point itself.
 */
#include "defrag/engine/option_text.h"

#include <limits>

namespace {

constexpr int kMaxFractionDigits = 9;

}  // namespace

int32_t decimal_to_int32(const char* text) {
  if (!text) return 0;
  while (*text == ' ' || *text == '\t') text++;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  // The negative limit is one larger, so -2147483648 is reached exactly.
  const int64_t limit = negative ? int64_t(1) << 31 : (int64_t(1) << 31) - 1;
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; text++) {
    value = value * 10 + (*text - '0');
    // Clamping after each digit keeps the next multiplication by ten far inside 64 bits, however
    // long the text.
    if (value > limit) value = limit;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

double decimal_with_fraction(const char* text) {
  if (!text) return 0;
  double value = decimal_to_int32(text);
  const char* point = text;
  while (*point && *point != '.') point++;
  if (!*point) return value;
  double fraction = 0, scale = 1;
  const char* digit = point + 1;
  for (int read = 0; read < kMaxFractionDigits && *digit >= '0' && *digit <= '9'; read++, digit++) {
    fraction = fraction * 10 + (*digit - '0');
    scale *= 10;
  }
  return value + fraction / scale;
}

uint32_t usable_refresh_interval(int32_t milliseconds) {
  if (milliseconds < static_cast<int32_t>(kMinRefreshInterval)) return kMinRefreshInterval;
  if (milliseconds > static_cast<int32_t>(kMaxRefreshInterval)) return kMaxRefreshInterval;
  return static_cast<uint32_t>(milliseconds);
}

uint32_t hundredths(double value) {
  // 5.1 x 100 is 509.99999999999994 in doubles: the nudge keeps it at 510 before truncation.
  double scaled = value * 100 + 1e-7;
  if (!(scaled >= 1)) return 0;  // negative, zero or not a number
  // Must precede the cast: converting a double beyond the target range is undefined.
  if (scaled >= static_cast<double>(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(scaled);
}
