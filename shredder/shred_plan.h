#pragma once
// Plain arithmetic of the shredder, built on every platform: the views a file is overwritten
// through, and the size text of the file list.
#include <cstdint>
#include <string>
#include <vector>

struct ShredWindow {
  uint64_t offset;
  uint64_t length;
};

// Consecutive views of at most window_bytes (a multiple of the allocation granularity) that
// cover a file of size bytes, each byte once; none for an empty file.
std::vector<ShredWindow> PlanShredWindows(uint64_t size, uint64_t window_bytes);

// A file's size from the two 32-bit halves the system reports it in.
constexpr uint64_t FileSizeFromHalves(uint32_t high, uint32_t low) { return (uint64_t(high) << 32) | low; }

// "1024 B", "1 KB", "1024 KB", "3 GB"; empty above 1 TiB.
std::string FormatFileSize(uint64_t size);
