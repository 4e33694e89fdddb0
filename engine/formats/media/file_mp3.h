#pragma once
// The tag searches of the MP3 module, for its tests.
#include "engine/disk/base/engine_types.h"

// The position just after the first 9-byte text9 lying wholly within data[0, limit), or 0.
u32 find_lyrics_end(const char* text9, const u8* data, u32 limit);
// The length of the MusicMatch tag at buffer[position] (0: none, or not wholly in the buffer).
u32 musicmatch_tag_size(const u8* buffer, u32 position, u32 size);
