#pragma once
// The scan state both passes share: the file in progress, the scratch record that header tests
// fill, and the buffer that holds the previous block followed by what was read from the current
// block on.
#include "engine/carve/file_recovery.h"

struct carving_run;

class scan_buffer {
 public:
  explicit scan_buffer(u32 block_size);
  ~scan_buffer();
  scan_buffer(const scan_buffer&) = delete;
  scan_buffer& operator=(const scan_buffer&) = delete;

  const u32 block_size;
  const u32 read_size;  // bytes from the current block's start that a header test may look at
  file_recovery current;
  file_recovery scratch;
  u8* block;  // the current block; the block_size bytes before it hold the previous block

  // Bytes of the buffer before the current block.
  std::size_t behind() const { return static_cast<std::size_t>(block - start_); }
  // Moves on to the block at offset (old_offset: the block just handled). True when the new block
  // is already in the buffer; otherwise the block just handled (or zeros, when forget_previous)
  // becomes the previous block and load() must fill the buffer.
  bool step(u64 offset, u64 old_offset, bool forget_previous);
  // Reads from offset into the buffer behind the previous block; logs it when verbose > 1.
  void load(const carving_run* run, int verbose, u64 offset);

 private:
  u8* start_;
  const u8* end_;
};
