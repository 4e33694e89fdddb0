#pragma once
// Names read from a partition as UTF-16 become text in the local encoding that the task
// modules read: the ANSI code page on Windows (characters it lacks become '?'), UTF-8 elsewhere.
#include <cstddef>
#include <string>

#include "engine/disk/base/engine_types.h"

// At most max_bytes bytes, never a split character; unpaired surrogates become '?'.
std::string utf16_to_local_text(const u16* units, std::size_t count, std::size_t max_bytes);
