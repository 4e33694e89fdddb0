#pragma once
// Reads a stretch of a disk sector by sector through large reads: the scans of the FAT repairs
// look at every sector once, in order. A piece that cannot be read whole is read again sector by
// sector, so one bad sector costs only itself.
#include <vector>

#include "engine/disk/base/engine_types.h"

struct disk_record;

class sector_scanner {
 public:
  // Sectors of `unit` bytes in [start, end) (byte offsets on the disk).
  sector_scanner(disk_record* disk, u64 start, u64 end, u32 unit);
  // The unit at offset (a multiple of the unit from start), or null when it cannot be read.
  const u8* at(u64 offset);
  u64 bytes_read() const { return bytes_read_; }

 private:
  disk_record* disk_;
  u64 start_;
  u64 end_;
  u32 unit_;
  std::vector<u8> piece_;
  u64 piece_offset_ = 0;
  u64 piece_size_ = 0;  // 0: nothing loaded
  bool piece_whole_ = false;
  std::vector<u8> single_;
  u64 bytes_read_ = 0;
};
