#pragma once
// The recording time of a Digital Speech Standard header: YYMMDDhhmmss at offset 38, local time;
// a two-digit year below 80 is 20YY. 0 when the digits do not form a time.
#include "engine/disk/base/engine_types.h"

constexpr u32 SPEECH_TIME_OFFSET = 38;
s64 speech_recording_time(const u8* block, u32 size);
