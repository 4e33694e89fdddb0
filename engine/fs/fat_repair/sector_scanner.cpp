/*
 * Serves units from one cached piece and reloads when the offset falls outside it. A returned
 * pointer holds only until the next call, which may refill either buffer.
 */
#include "engine/fs/fat_repair/sector_scanner.h"

#include "engine/disk/device/disk_record.h"

namespace {
constexpr u64 PIECE_BYTES = 1 << 20;
}

sector_scanner::sector_scanner(disk_record* disk, u64 start, u64 end, u32 unit)
    : disk_(disk), start_(start), end_(end), unit_(unit == 0 ? 512 : unit), single_(unit_) {}

const u8* sector_scanner::at(u64 offset) {
  if (offset < start_ || offset >= end_ || end_ - offset < unit_) return nullptr;
  if (piece_size_ == 0 || offset < piece_offset_ || offset - piece_offset_ + unit_ > piece_size_) {
    const u64 units = PIECE_BYTES / unit_ == 0 ? 1 : PIECE_BYTES / unit_;
    u64 size = units * unit_;
    // Near the end the piece shrinks to whole units.
    if (size > end_ - offset) size = (end_ - offset) / unit_ * unit_;
    piece_.resize(size);
    piece_offset_ = offset;
    piece_size_ = size;
    const int got = disk_->read_at(disk_, piece_.data(), static_cast<u32>(size), offset);
    bytes_read_ += size;
    piece_whole_ = got == static_cast<int>(size);
  }
  if (piece_whole_) return piece_.data() + (offset - piece_offset_);
  // The failed piece stays cached, so its other units come here too without repeating the large
  // read.
  const int got = disk_->read_at(disk_, single_.data(), unit_, offset);
  return got == static_cast<int>(unit_) ? single_.data() : nullptr;
}
