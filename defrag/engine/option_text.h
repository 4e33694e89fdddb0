#pragma once
// Number conversions of the job options, safe for any text a user puts in a ZP_ variable.
#include <cstdint>

// Optional blanks and sign, then leading digits; anything else gives 0. Values beyond 32
// bits saturate.
int32_t decimal_to_int32(const char* text);
// The integer part of the whole text plus the digits after its first '.' as a decimal
// fraction ("5.05" gives 5.05); only the first fraction digits a double can hold are read.
double decimal_with_fraction(const char* text);
// The refresh loop's wait: 0, negative and huge values would poll without pause or wait
// without end, so the interval is held to what the wait can express exactly.
constexpr uint32_t kMinRefreshInterval = 10, kMaxRefreshInterval = 214748;
uint32_t usable_refresh_interval(int32_t milliseconds);
// value x 100 truncated to an integer (for "%u.%02u" texts), held to 0..UINT32_MAX.
uint32_t hundredths(double value);
