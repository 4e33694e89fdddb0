#pragma once
// The RIFF module's movie-chunk walk, which the JPEG module looks for: a picture that starts inside
// such an AVI is one of its frames.
#include "engine/carve/file_recovery.h"

int data_check_avi_frames(const u8* buffer, u32 size, file_recovery* file);
