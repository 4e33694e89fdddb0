#pragma once
// Dates written as decimal text inside files, turned into seconds since 1970 as local time.
#include "engine/disk/base/engine_types.h"

// count decimal digits at text; false when one is not a digit.
bool read_decimal(const u8* text, u32 count, int* value);
// The local time (daylight saving decided by the system); 0 when it cannot be represented.
s64 local_time_seconds(int year, int month, int day, int hour, int minute, int second);
