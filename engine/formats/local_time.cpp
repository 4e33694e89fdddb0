/*
 * Accumulates decimal digits into an int and lets mktime turn calendar fields into a time.
 */
#include "engine/formats/local_time.h"

#include <ctime>

bool read_decimal(const u8* text, u32 count, int* value) {
  *value = 0;
  for (u32 k = 0; k < count; ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
    *value = *value * 10 + (text[k] - '0');
  }
  return true;
}

s64 local_time_seconds(int year, int month, int day, int hour, int minute, int second) {
  std::tm when{};
  // tm counts years from 1900 and months from 0: March 2024 becomes 124 and 2.
  when.tm_year = year - 1900;
  when.tm_mon = month - 1;
  when.tm_mday = day;
  when.tm_hour = hour;
  when.tm_min = minute;
  when.tm_sec = second;
  when.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&when);
  return seconds == static_cast<std::time_t>(-1) ? 0 : static_cast<s64>(seconds);
}
