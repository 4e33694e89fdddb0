#pragma once
// The scan state both passes share: the file in progress, the scratch record that header tests
// fill, and the view of the current block: the previous block followed by the disk's bytes from
// the current block on. While the scan goes on contiguously the view lies inside a piece that
// the source read from the disk; after a jump, near the end of a piece, or when the previous
// block is not the disk's, it is assembled in a small buffer of its own.
#include "engine/formats/file_recovery.h"
#include "engine/carve/scan_source.h"

struct carving_run;
class held_output;

class scan_buffer {
 public:
  // output (or none): the held output that borrows the view's bytes, told to keep them before
  // they change or move.
  scan_buffer(const carving_run* run, int verbose, held_output* output);
  ~scan_buffer();
  scan_buffer(const scan_buffer&) = delete;
  scan_buffer& operator=(const scan_buffer&) = delete;

  const u32 block_size;
  const u32 read_size;  // bytes from the current block's start that a header test may look at
  file_recovery current;
  file_recovery scratch;
  const u8* block;  // the current block; the block_size bytes before it hold the previous block

  // Bytes of the view before the current block.
  std::size_t behind() const { return static_cast<std::size_t>(block - view_start_); }
  // The first block of a pass, with zeros as its previous block.
  void start(u64 offset);
  // Moves on to the block at offset (old_offset: the block just handled). Going on contiguously,
  // the block just handled stays the previous block; otherwise it (or zeros, when
  // forget_previous) becomes the previous block. Answers true when nothing had to be read.
  bool step(u64 offset, u64 old_offset, bool forget_previous);
  // The current block takes the previous block's bytes (an ext2 indirect block left out of a
  // file); the disk's bytes as the source holds them stay unchanged.
  void repeat_previous_block();

 private:
  void keep_output();
  void assemble(u64 offset, const u8* previous);
  bool view_in_piece(u64 offset);

  const carving_run* run_;
  const int verbose_;
  held_output* const output_;
  scan_source source_;
  u8* own_;             // the assembled view: previous block, then the disk's bytes
  const u8* own_filled_;
  const u8* view_start_;
  u64 offset_ = 0;      // the current block's disk offset
  u64 piece_end_ = 0;   // while the view lies in a piece: the disk offset of its end
  bool in_piece_ = false;
  bool modified_ = false;
};
