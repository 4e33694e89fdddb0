#pragma once
// The disk as the passes see it: read in large aligned pieces, the most recent of which stay at
// hand, so that the scan reading ahead of its block, going on in the next range or stepping back
// to an earlier header does not read the disk again.
#include "engine/disk/helpers/engine_types.h"

struct disk_record;

class scan_source {
 public:
  explicit scan_source(disk_record* disk);
  ~scan_source();
  scan_source(const scan_source&) = delete;
  scan_source& operator=(const scan_source&) = delete;

  // The count bytes at offset; what the disk does not deliver reads as zeros.
  void copy(u8* out, u32 count, u64 offset);
  // The PIECE_SIZE bytes at offset, a multiple of PIECE_SIZE; valid until the next call.
  const u8* piece(u64 offset);

  static constexpr u32 PIECE_SIZE = 1048576;
  static constexpr unsigned PIECES = 4;

 private:
  struct cached_piece {
    u64 offset;
    u64 last_use;
    u8* bytes;  // null until first used
    bool filled;
  };
  void fill(cached_piece* p, u64 offset);

  disk_record* disk_;
  cached_piece pieces_[PIECES];
  u64 clock_ = 0;
};
