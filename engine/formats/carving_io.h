#pragma once
// What the carving passes asked of the disk and of the output folder, for the tests and the
// benchmark: bytes read from the device, and the write calls made and bytes written for output
// files and the thumbnails beside them.
#include "engine/disk/base/engine_types.h"

struct carving_io_counts {
  u64 bytes_read;
  u64 write_calls;
  u64 bytes_written;
};

// Totals since the process started (or since a caller cleared them); the carving thread adds.
extern carving_io_counts carving_io;

// Set by tests to carve as the passes did before they read ahead and wrote in large pieces:
// every refill of the scan buffer read from the disk, every block written as it comes. The
// output must not depend on it.
extern bool carving_io_direct;
