#pragma once
// Time services: local date and time, a millisecond clock, and intervals as texts.
#include <cstdint>

// Layout of the native TIME_FIELDS record; weekday 0 is Sunday.
struct nvx_time_fields {
  int16_t year, month, day, hour, minute, second, milliseconds, weekday;
};

int nvx_get_local_time(nvx_time_fields* time);
// The same without any trace (for the trace path itself); 0 or -1.
int read_local_time(nvx_time_fields* time);
uint64_t nvx_xtime();
uint64_t nvx_parse_interval(const char* text);
int nvx_format_interval(uint32_t seconds, char* buffer);
