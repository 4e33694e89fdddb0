/*
 * Turns FAT and NTFS stamps into Unix seconds by plain arithmetic. DOS stamps hold local time, so
 * fat_time_offset is added to them, and init_dos_timezone must run first if that offset is to
 * count.
 */
#include "engine/disk/base/time_convert.h"

#include <cstdint>
#include <ctime>

int fat_time_offset = 0;

s64 dos_time_to_unix(u16 date, u16 time) {
  static constexpr int days_before_month[16] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 0, 0, 0, 0};
  const s64 year = date >> 9;
  // The mask keeps the index inside the 16-entry table: month 0 of a damaged stamp wraps to 15,
  // where the table holds 0.
  const unsigned month_index = ((date >> 5) - 1u) & 15u;
  const s64 day = date & 31;
  // Days since 1980-01-01. That day itself gives 0 + 1 - 1 = 0; 1 March 1980 gives 59 + 1 = 60,
  // because the day number starting at 1 makes up for the leap day.
  s64 days = days_before_month[month_index] + day + year * 365 + year / 4 -
             ((year % 4 == 0 && month_index < 2) ? 1 : 0);
  // 3652 is the number of days from 1970-01-01 to 1980-01-01.
  s64 hours = (time >> 11) + 24 * (days + 3652);
  s64 minutes = ((time >> 5) & 63) + 60 * hours;
  return fat_time_offset + 2 * (time & 31) + 60 * minutes;
}

void init_dos_timezone() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  std::tm utc{};
#ifdef _WIN32
  localtime_s(&local, &now);
  gmtime_s(&utc, &now);
#else
  localtime_r(&now, &local);
  gmtime_r(&now, &utc);
#endif
  // Seconds west of UTC, daylight saving included: the difference of the two broken-down times.
  utc.tm_isdst = local.tm_isdst;
  fat_time_offset = static_cast<int>(std::difftime(std::mktime(&utc), now));
}

s64 ntfs_time_to_unix(u64 ntfs_time) {
  constexpr u64 TICKS_PER_SECOND = 10000000;
  constexpr s64 EPOCH_SECONDS = 11644473600;  // 1601 to 1970
  // A damaged stamp of 2^63 or more would overflow the signed difference.
  if (ntfs_time > static_cast<u64>(INT64_MAX)) return static_cast<s64>(ntfs_time / TICKS_PER_SECOND) - EPOCH_SECONDS;
  return (static_cast<s64>(ntfs_time) - EPOCH_SECONDS * static_cast<s64>(TICKS_PER_SECOND)) /
         static_cast<s64>(TICKS_PER_SECOND);
}
