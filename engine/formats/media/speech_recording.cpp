/*
 * Reads six two-digit fields in a row and widens the year before converting: 79 becomes 2079, 80
 * becomes 1980.
 */
#include "engine/formats/media/speech_recording.h"

#include "engine/formats/local_time.h"

s64 speech_recording_time(const u8* block, u32 size) {
  // The last pair ends at byte 50, so a shorter block gives 0.
  if (size < SPEECH_TIME_OFFSET + 12) return 0;
  int field[6];
  for (int k = 0; k < 6; ++k)
    if (!read_decimal(block + SPEECH_TIME_OFFSET + 2 * k, 2, &field[k])) return 0;
  const int year = field[0] < 80 ? 2000 + field[0] : 1900 + field[0];
  return local_time_seconds(year, field[1], field[2], field[3], field[4], field[5]);
}
