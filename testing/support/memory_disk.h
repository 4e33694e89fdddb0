#pragma once
// A disk_record over bytes in memory, for engine tests: any sector size, an optional size that
// is larger than the bytes held (reads there give zeros), unreadable ranges, and a write log.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/disk/device/disk_record.h"

namespace kvtest {

struct MemoryDiskState {
  std::vector<std::uint8_t> bytes;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> unreadable;  // [start, end) byte ranges
  std::vector<std::pair<std::uint64_t, std::uint32_t>> reads;       // offset, count of every read
  std::vector<std::pair<std::uint64_t, std::uint32_t>> writes;      // offset, count of every write
  bool read_only = false;
};

// The disk owns its state; release frees both. The disk starts with the "None" scheme,
// 255 heads and 63 sectors per track unless changed by the caller.
disk_record* make_memory_disk(std::vector<std::uint8_t> bytes, std::uint32_t sector_size = 512,
                              std::uint64_t disk_size = 0, const std::string& name = "memory");
MemoryDiskState& memory_disk_state(disk_record* disk);

// Releases a disk when the test ends.
struct DiskGuard {
  disk_record* disk;
  explicit DiskGuard(disk_record* d) : disk(d) {}
  ~DiskGuard() {
    if (disk) disk->release(disk);
  }
  DiskGuard(const DiskGuard&) = delete;
  DiskGuard& operator=(const DiskGuard&) = delete;
  disk_record* operator->() const { return disk; }
  operator disk_record*() const { return disk; }
};

// A memory disk of `size` bytes (or as many as it holds) with bytes placed at byte offset `at`.
DiskGuard disk_with(const std::vector<std::uint8_t>& bytes, std::uint64_t at, std::uint64_t size = 1 << 20,
                    std::uint32_t sector_size = 512);

}  // namespace kvtest
