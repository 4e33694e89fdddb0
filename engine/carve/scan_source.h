#pragma once
// The disk as the passes see it: a thread of its own reads it into a small ring of large aligned
// pieces, ahead of the piece the scan asked for last, so that reading overlaps scanning. The most
// recent pieces behind the scan stay in the ring too, so that the scan going on in the next range
// or stepping back to an earlier header does not read the disk again. The scan gets exactly the
// bytes that reading at the offset it asks for would give, whatever the thread has read ahead.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/disk/base/engine_types.h"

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

  static constexpr u32 PIECE_SIZE = 2097152;
  static constexpr unsigned PIECES = 8;
  // Pieces read ahead of the one the scan asked for last; the other pieces of the ring keep what
  // the scan passed most recently.
  static constexpr unsigned AHEAD = 3;

 private:
  enum class slot_state { empty, reading, ready };
  struct slot {
    u64 offset;
    u64 last_use;
    u8* bytes;  // null until first filled
    slot_state state;
  };

  void read_ahead();
  slot* find(u64 offset);
  slot* free_slot();
  bool next_to_read(u64* offset, slot** into);
  void fill(slot* s, u64 offset);

  disk_record* disk_;
  slot slots_[PIECES];
  u64 clock_ = 0;
  std::mutex lock_;
  std::condition_variable reader_wake_;
  std::condition_variable piece_ready_;
  const slot* in_use_ = nullptr;  // the piece the scan holds
  u64 wanted_ = 0;                // the piece the scan asked for last
  bool started_ = false;
  bool quit_ = false;
  bool threaded_ = false;
  std::thread reader_;
};
