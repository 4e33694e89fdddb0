#include "engine/fs/search/search_reader.h"

#include <algorithm>
#include <cstring>

#include "engine/disk/device/disk_record.h"

namespace {

// Reads are made in chunks of this size, aligned to it, so the device sees large sequential reads.
constexpr u32 CHUNK_BYTES = 256u << 10;

}  // namespace

search_reader::search_reader(disk_record* disk, bool cached)
    : disk_(disk), cached_(cached), device_end_(~u64{0}), unit_(std::max<u32>(disk->sector_size, 512)) {
  if (cached_) {
    window_.resize(WINDOW_BYTES);
    bad_.resize(WINDOW_BYTES / unit_ + 1);
  }
}

const u8* search_reader::direct(u64 offset, u32 count) {
  scratch_ = std::make_unique<u8[]>(count);
  const int got = disk_->read_at(disk_, scratch_.get(), count, offset);
  return got >= 0 && static_cast<u32>(got) == count ? scratch_.get() : nullptr;
}

const u8* search_reader::bytes(u64 offset, u32 count) {
  if (count == 0 || offset > ~u64{0} - count) return nullptr;
  if (!cached_ || count > WINDOW_BYTES / 2 || offset < base_) return direct(offset, count);
  const u64 end = offset + count;
  if (end > base_ + WINDOW_BYTES) {
    slide();
    // Requests behind the walk or too far ahead of it do not move the window.
    if (offset < base_ || end > base_ + WINDOW_BYTES) return direct(offset, count);
  }
  if (end > filled_) fill(base_ + WINDOW_BYTES);
  if (end > device_end_ || !all_good(offset, count)) return nullptr;
  return window_.data() + (offset - base_);
}

// Moves the window to start at the walk's location (aligned down), keeping what was read.
void search_reader::slide() {
  const u64 new_base = floor_ / CHUNK_BYTES * CHUNK_BYTES;
  if (new_base <= base_) return;
  const u64 shift = new_base - base_;
  // Without unreadable granules the marks are all clear and stay so.
  const bool marks = bad_count_ != 0;
  if (filled_ > new_base) {
    const u64 keep = filled_ - new_base;
    std::memmove(window_.data(), window_.data() + shift, keep);
    if (marks) {
      const u64 shift_units = shift / unit_;
      const u64 keep_units = (keep + unit_ - 1) / unit_;
      std::memmove(bad_.data(), bad_.data() + shift_units, keep_units);
      std::fill(bad_.begin() + static_cast<long>(keep_units), bad_.end(), 0);
    }
  } else {
    filled_ = new_base;
    if (marks) std::fill(bad_.begin(), bad_.end(), 0);
  }
  base_ = new_base;
  if (marks) bad_count_ = static_cast<u32>(std::count(bad_.begin(), bad_.end(), 1));
}

void search_reader::fill(u64 end) {
  while (filled_ < end && filled_ < device_end_) {
    const u64 chunk_end = std::min(end, (filled_ / CHUNK_BYTES + 1) * CHUNK_BYTES);
    read_chunk(filled_, static_cast<u32>(chunk_end - filled_));
    filled_ = chunk_end;
  }
}

void search_reader::read_chunk(u64 offset, u32 count) {
  u8* at = window_.data() + (offset - base_);
  const int got = disk_->read_at(disk_, at, count, offset);
  if (got >= 0 && static_cast<u32>(got) == count) return;
  const u64 first_unit = (offset - base_) / unit_;
  if (got >= 0) {
    // The device ends inside this chunk.
    device_end_ = offset + static_cast<u32>(got) / unit_ * unit_;
    return;
  }
  // An unreadable stretch: find the sectors that still read.
  for (u32 done = 0; done < count; done += unit_) {
    const u32 n = std::min(unit_, count - done);
    const int one = disk_->read_at(disk_, at + done, n, offset + done);
    if (one >= 0 && static_cast<u32>(one) == n) continue;
    if (one >= 0) {
      device_end_ = offset + done;
      return;
    }
    bad_[first_unit + done / unit_] = 1;
    ++bad_count_;
  }
}

bool search_reader::all_good(u64 offset, u32 count) const {
  if (bad_count_ == 0) return true;
  const u64 first = (offset - base_) / unit_;
  const u64 last = (offset + count - 1 - base_) / unit_;
  for (u64 i = first; i <= last; ++i)
    if (bad_[i] != 0) return false;
  return true;
}
