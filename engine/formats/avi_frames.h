#pragma once
// The walk over an AVI's frame chunks, which the RIFF module sets and the JPEG module looks for: a
// picture that starts inside such an AVI is one of its frames.
#include "engine/formats/file_recovery.h"

int data_check_avi_frames(const u8* buffer, u32 size, file_recovery* file);
