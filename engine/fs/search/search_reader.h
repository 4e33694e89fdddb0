#pragma once
// How a partition search reads the disk. The walk probes tens of kilobytes around every
// location, and on most schemes every sector is a location: a cached reader keeps one window of
// aligned blocks from the walk's location on, filled ahead sequentially, so each sector comes
// from the device once per search and the probes look at it in place. A direct reader (the
// whole-disk scheme) reads each request on its own.
#include <memory>
#include <vector>

#include "engine/disk/base/engine_types.h"

struct disk_record;

class search_reader {
 public:
  // cached: keep the window; else every request is one read.
  search_reader(disk_record* disk, bool cached);
  search_reader(const search_reader&) = delete;
  search_reader& operator=(const search_reader&) = delete;

  bool cached() const { return cached_; }
  // The walk's location: the window never starts above it, so every probe of the location and
  // of later ones is served from the window.
  void set_floor(u64 offset) { floor_ = offset; }
  // Bytes [offset, offset + count), or null when any of them could not be read. Valid until the
  // next call.
  const u8* bytes(u64 offset, u32 count);

  // Largest request the window serves; longer ones are read directly.
  static constexpr u32 WINDOW_BYTES = 4u << 20;

 private:
  const u8* direct(u64 offset, u32 count);
  void slide();
  void fill(u64 end);
  void read_chunk(u64 offset, u32 count);
  bool all_good(u64 offset, u32 count) const;

  disk_record* disk_;
  bool cached_;
  u64 floor_ = 0;
  u64 base_ = 0;      // disk offset of window_[0]
  u64 filled_ = 0;    // [base_, filled_) has been read (good or bad per sector)
  u64 device_end_;    // a short read ended the device here: nothing is read beyond
  u32 unit_;          // validity granule: the sector size (at least 512)
  u32 bad_count_ = 0; // granules of the window that could not be read
  std::vector<u8> window_;
  std::vector<u8> bad_;  // per granule of the window
  std::unique_ptr<u8[]> scratch_;  // exactly the last direct request, so overreads show
};
