#pragma once
// The carving formats' view of a file copied out by the undelete: when the copy's first bytes
// start a file of a format whose checks decide where such a file ends, those checks run over
// the copied bytes as a carving pass would run them, and must end the file at the size its
// entry records. A copy that a format refuses, or ends elsewhere, holds other bytes somewhere.
#include <cstdio>

#include "engine/disk/base/engine_types.h"

enum copied_file_verdict : int {
  COPY_MATCHES_FORMAT = 0,   // a format's checks accept the bytes at the recorded size
  COPY_FORMAT_UNKNOWN = 1,   // no format claims the first bytes
  COPY_CONTRADICTS_FORMAT = 2,
};

// file: the copy, open for reading; size: the size the entry records (the copy's length).
copied_file_verdict check_copied_file(std::FILE* file, u64 size);
