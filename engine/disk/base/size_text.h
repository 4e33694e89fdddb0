#pragma once
// The size text of every description: "%u B", "%u KB / %u KiB" and so on.
#include "engine/disk/base/engine_types.h"

// Writes at most 64 bytes into buffer.
void format_size_text(char* buffer, u64 size);
