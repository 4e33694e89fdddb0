/*
 * Byte counts are turned into text by picking the largest unit that leaves a non-zero whole part,
 * and text is turned back by reading whole part, unit and fraction separately. Whole parts are
 * handled as integers and only the fraction goes through a double, which keeps large counts exact.
 * Results that would pass 64 bits stop at the maximum.
 */
#include "defrag/native/nvx_size.h"

#include <cstdio>
#include <cstring>

#include "defrag/native/nvx_string.h"
#include "defrag/native/nvx_trace.h"

namespace {

const char* const units[] = {"B", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
// A 64-bit count reaches at most the EB unit: larger shifts would leave the 64 bits.
constexpr int kLargestUnit = 6;
// Fraction digits beyond what a double carries are written as zeros.
constexpr int kExactFractionDigits = 15;
// Eighteen decimal digits always fit in 64 bits, so the reading loop cannot overflow.
constexpr int kMaxFractionDigitsRead = 18;

uint64_t power_of_ten(int exponent) {
  uint64_t value = 1;
  while (exponent-- > 0) value *= 10;
  return value;
}

// Leading blanks, a sign, then digits up to the first other character; a value beyond 64 bits
// saturates and a negative one gives 0.
uint64_t read_whole_part(const char* text) {
  while (*text == ' ' || *text == '\t') text++;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  uint64_t value = 0;
  for (; *text >= '0' && *text <= '9'; text++) {
    unsigned digit = static_cast<unsigned>(*text - '0');
    // The test comes before the multiplication, since a wrapped product could not be recognised
    // afterwards; once at the maximum, the value stays there.
    value = (value > (UINT64_MAX - digit) / 10) ? UINT64_MAX : value * 10 + digit;
  }
  return negative ? 0 : value;
}

uint64_t saturating_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace

int nvx_bytes_to_hr(uint64_t bytes, int digits, char* buffer, int length) {
  if (!buffer) {
    nvx_trace(0, "ERROR: %s: the second parameter is incorrect", "nvx_bytes_to_hr");
    return -1;
  }
  if (length <= 0) {
    nvx_trace(0, "ERROR: %s: the third parameter is incorrect", "nvx_bytes_to_hr");
    return -1;
  }
  if (digits < 0) digits = 0;
  if (digits > 99) digits = 99;
  int unit = 0;
  uint64_t multiplier = 1;
  // For 1536, one shift leaves 1 and two leave 0, so the unit is KB with whole part 1 and fraction
  // 512/1024 = 0.5.
  while (unit < kLargestUnit && (bytes >> (10 * (unit + 1))) != 0) {
    unit++;
    multiplier *= 1024;
  }
  uint64_t whole = bytes >> (10 * unit);
  double fraction = static_cast<double>(bytes - whole * multiplier) / static_cast<double>(multiplier);
  // The largest 64-bit count leaves a remainder that rounds up to a full unit as a double;
  // uncapped, two digits would read "100".
  if (fraction >= 1.0) fraction = 0.999999999999999;
  int n;
  if (digits == 0) {
    n = std::snprintf(buffer, static_cast<size_t>(length), "%llu %s", static_cast<unsigned long long>(whole),
                      units[unit]);
  } else {
    int exact = digits < kExactFractionDigits ? digits : kExactFractionDigits;
    // The cast cuts instead of rounding, so one byte less than 5 GB shows as 4.99 GB.
    auto part = static_cast<unsigned long long>(fraction * static_cast<double>(power_of_ten(exact)));
    char fraction_text[100];
    std::snprintf(fraction_text, sizeof fraction_text, "%0*llu", exact, part);
    // Twenty digits are 15 computed ones and 5 zeros. At most 99 digits plus the terminator fill
    // the 100 bytes.
    std::memset(fraction_text + exact, '0', static_cast<size_t>(digits - exact));
    fraction_text[digits] = 0;
    n = std::snprintf(buffer, static_cast<size_t>(length), "%llu.%s %s", static_cast<unsigned long long>(whole),
                      fraction_text, units[unit]);
  }
  // A short buffer keeps the cut text, yet the caller gets -1.
  if (n < 0 || n >= length) return -1;
  return n;
}

uint64_t nvx_hr_to_bytes(const char* text) {
  if (!text) {
    nvx_trace(0, "ERROR: %s: the first parameter is incorrect", "nvx_hr_to_bytes");
    return 0;
  }
  uint64_t whole = read_whole_part(text);
  int unit = 0;
  // The search starts at KB because every larger unit name contains "B" as well.
  for (int u = 1; u <= 8 && !unit; u++)
    if (nvx_stristr(text, units[u])) unit = u;
  // Without a unit any fraction is ignored: "1.5" gives 1.
  if (!unit) return whole;
  double fraction = 0;
  int zeros = 0;
  if (const char* point = std::strchr(text, '.')) {
    const char* p = point + 1;
    while (p[zeros] == '0') zeros++;
    // Leading zeros vanish in the integer and return through the scale: "1.05 KB" gives 5, then
    // 0.5, times 0.1 and 1024 is 51, in all 1075.
    uint64_t digits_value = 0;
    for (int read = 0; p[read] >= '0' && p[read] <= '9' && read < kMaxFractionDigitsRead; read++)
      digits_value = digits_value * 10 + static_cast<uint64_t>(p[read] - '0');
    fraction = static_cast<double>(digits_value);
    while (fraction >= 1) fraction /= 10;
  }
  // These units exceed 64 bits, so anything but zero saturates.
  if (unit > kLargestUnit) return (whole == 0 && fraction == 0) ? 0 : UINT64_MAX;
  uint64_t multiplier = uint64_t(1) << (10 * unit);
  uint64_t value = whole > UINT64_MAX / multiplier ? UINT64_MAX : whole * multiplier;
  double scale = 1;
  for (int i = 0; i < zeros; i++) scale /= 10;
  auto fraction_bytes = static_cast<uint64_t>(static_cast<double>(multiplier) * fraction * scale);
  return saturating_add(value, fraction_bytes);
}
