#include "engine/carve/scan_source.h"

#include <cstring>
#include <system_error>

#include "engine/formats/carving_io.h"
#include "engine/carve/scan_read.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_alloc.h"

scan_source::scan_source(disk_record* disk) : disk_(disk), slots_{} {
  try {
    reader_ = std::thread(&scan_source::read_ahead, this);
    threaded_ = true;
  } catch (const std::system_error&) {
    // Without a thread of its own the scan reads each piece when it asks for it.
  }
}

scan_source::~scan_source() {
  if (threaded_) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      quit_ = true;
    }
    reader_wake_.notify_one();
    reader_.join();
  }
  for (slot& s : slots_) engine_free(s.bytes);
}

void scan_source::copy(u8* out, u32 count, u64 offset) {
  while (count > 0) {
    const u64 start = offset / PIECE_SIZE * PIECE_SIZE;
    const u32 within = static_cast<u32>(offset - start);
    const u32 n = count < PIECE_SIZE - within ? count : PIECE_SIZE - within;
    std::memcpy(out, piece(start) + within, n);
    out += n;
    offset += n;
    count -= n;
  }
}

const u8* scan_source::piece(u64 offset) {
  std::unique_lock<std::mutex> hold(lock_);
  const bool moved = !started_ || offset != wanted_;
  in_use_ = nullptr;
  wanted_ = offset;
  started_ = true;
  slot* s = find(offset);
  if (!threaded_ && s == nullptr) {
    s = free_slot();
    s->offset = offset;
    fill(s, offset);
    s->state = slot_state::ready;
  }
  if (s == nullptr || s->state != slot_state::ready) {
    reader_wake_.notify_one();
    piece_ready_.wait(hold, [&] {
      s = find(offset);
      return s != nullptr && s->state == slot_state::ready;
    });
  }
  s->last_use = ++clock_;
  in_use_ = s;
  // The pieces wanted ahead moved with this one; the same piece asked again wants nothing new.
  if (threaded_ && moved) reader_wake_.notify_one();
  return s->bytes;
}

scan_source::slot* scan_source::find(u64 offset) {
  for (slot& s : slots_)
    if (s.state != slot_state::empty && s.offset == offset) return &s;
  return nullptr;
}

// A slot that may take another piece: an empty one, else the least recently used of those that hold
// neither the piece the scan holds nor one of the pieces wanted ahead. With more slots than pieces
// wanted, there always is one.
scan_source::slot* scan_source::free_slot() {
  slot* oldest = nullptr;
  for (slot& s : slots_) {
    if (s.state == slot_state::empty) return &s;
    if (s.state == slot_state::reading || &s == in_use_) continue;
    if (s.offset >= wanted_ && s.offset - wanted_ <= u64{AHEAD} * PIECE_SIZE) continue;
    if (oldest == nullptr || s.last_use < oldest->last_use) oldest = &s;
  }
  return oldest;
}

// The first piece from the wanted one on that the ring lacks; pieces beyond the disk's end are
// read only when the scan asks for them.
bool scan_source::next_to_read(u64* offset, slot** into) {
  if (!started_) return false;
  for (u64 k = 0; k <= AHEAD; ++k) {
    const u64 candidate = wanted_ + k * PIECE_SIZE;
    if (candidate < wanted_) return false;
    if (k > 0 && disk_->disk_size != 0 && candidate >= disk_->disk_size) return false;
    if (find(candidate) != nullptr) continue;
    *into = free_slot();
    *offset = candidate;
    return *into != nullptr;
  }
  return false;
}

void scan_source::read_ahead() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    u64 offset = 0;
    slot* s = nullptr;
    reader_wake_.wait(hold, [&] { return quit_ || next_to_read(&offset, &s); });
    if (quit_) return;
    s->state = slot_state::reading;
    s->offset = offset;
    hold.unlock();
    fill(s, offset);
    hold.lock();
    s->state = slot_state::ready;
    s->last_use = ++clock_;
    piece_ready_.notify_one();
  }
}

// Runs without the lock: the slot is being read and nobody else touches it.
void scan_source::fill(slot* s, u64 offset) {
  if (s->bytes == nullptr) s->bytes = static_cast<u8*>(engine_alloc(PIECE_SIZE));
  // Bytes the disk holds from here on; a read may deliver more, as the passes' reads always could.
  u64 held = PIECE_SIZE;
  if (disk_->disk_size != 0) held = offset >= disk_->disk_size ? 0 : disk_->disk_size - offset;
  const int result = held == 0 ? 0 : disk_->read_at(disk_, s->bytes, PIECE_SIZE, offset);
  const u32 delivered = result <= 0 ? 0 : static_cast<u32>(result) < PIECE_SIZE ? static_cast<u32>(result) : PIECE_SIZE;
  carving_io.bytes_read += delivered;
  if (delivered == PIECE_SIZE || delivered >= held) {
    std::memset(s->bytes + delivered, 0, PIECE_SIZE - delivered);
    return;
  }
  // A damaged area: read it again in the scan's usual pieces, so that only those holding
  // unreadable sectors are lost.
  for (u32 at = 0; at < PIECE_SIZE; at += SCAN_READ_SIZE)
    carving_io.bytes_read += read_scan_area(disk_, s->bytes + at, SCAN_READ_SIZE, offset + at);
}
