#pragma once
// The file in progress is written in pieces of at least 1 MiB instead of one write per block.
// The pass empties the buffer before it finishes a file, so the format's check reads the whole
// file and a write error (a full disk) is still reported for the file whose data it held.
#include <cstdio>

#include "engine/disk/helpers/engine_types.h"

class output_buffer {
 public:
  explicit output_buffer(u32 block_size);
  ~output_buffer();
  output_buffer(const output_buffer&) = delete;
  output_buffer& operator=(const output_buffer&) = delete;

  // Adds count bytes of the file; false (errno set) when writing what was held failed.
  bool append(std::FILE* file, const u8* bytes, u32 count);
  // Writes what is held to the file; false (errno set) when that failed. Either way the buffer
  // is empty afterwards.
  bool flush(std::FILE* file);

 private:
  const u32 capacity_;
  u8* const bytes_;
  u32 used_ = 0;
};
