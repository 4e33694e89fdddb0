#include "engine/carve/scan_source.h"

#include <cstring>

#include "engine/carve/carving_io.h"
#include "engine/carve/scan_read.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/helpers/engine_alloc.h"

scan_source::scan_source(disk_record* disk) : disk_(disk), pieces_{} {}

scan_source::~scan_source() {
  for (cached_piece& p : pieces_) engine_free(p.bytes);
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
  cached_piece* oldest = &pieces_[0];
  for (cached_piece& p : pieces_) {
    if (p.filled && p.offset == offset) {
      p.last_use = ++clock_;
      return p.bytes;
    }
    if (!p.filled) {
      oldest = &p;
      break;
    }
    if (p.last_use < oldest->last_use) oldest = &p;
  }
  fill(oldest, offset);
  return oldest->bytes;
}

void scan_source::fill(cached_piece* p, u64 offset) {
  if (p->bytes == nullptr) p->bytes = static_cast<u8*>(engine_alloc(PIECE_SIZE));
  p->offset = offset;
  p->last_use = ++clock_;
  p->filled = true;
  // Bytes the disk holds from here on; a read may deliver more, as the passes' reads always could.
  u64 held = PIECE_SIZE;
  if (disk_->disk_size != 0) held = offset >= disk_->disk_size ? 0 : disk_->disk_size - offset;
  const int result = held == 0 ? 0 : disk_->read_at(disk_, p->bytes, PIECE_SIZE, offset);
  const u32 delivered = result <= 0 ? 0 : static_cast<u32>(result) < PIECE_SIZE ? static_cast<u32>(result) : PIECE_SIZE;
  carving_io.bytes_read += delivered;
  if (delivered == PIECE_SIZE || delivered >= held) {
    std::memset(p->bytes + delivered, 0, PIECE_SIZE - delivered);
    return;
  }
  // A damaged area: read it again in the scan's usual pieces, so that only those holding
  // unreadable sectors are lost.
  for (u32 at = 0; at < PIECE_SIZE; at += SCAN_READ_SIZE)
    carving_io.bytes_read += read_scan_area(disk_, p->bytes + at, SCAN_READ_SIZE, offset + at);
}
