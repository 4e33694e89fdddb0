#pragma once
// Helpers of the recogniser tests: a read-only disk over an image file (read in place, so large
// sparse images cost nothing), image bytes, a fresh partition record and the engine log's text.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/tables/partition_record.h"
#include "testing/support/log_capture.h"

namespace fstest {

// Opens the image read-only; the disk's size is the file's, or size_limit when that is smaller
// (reads past it are short). Release with disk->release.
disk_record* open_image_disk(const std::string& path, std::uint32_t sector_size, std::uint64_t size_limit = 0);
// Bytes [offset, offset + count) of a file (shorter at its end).
std::vector<std::uint8_t> read_image_bytes(const std::string& path, std::uint64_t offset, std::uint32_t count);

// A record as the partition search starts each candidate: reset, at the given place.
partition_record fresh_partition(std::uint64_t offset = 0, std::uint64_t size = 0);

// Collects the engine log (every level) while it lives.
struct LogCapture : kvtest::LogCapture {
  LogCapture() : kvtest::LogCapture(0x3ff) {}
};

// The lines of this thread's text page, joined with newlines.
std::string text_page();

}  // namespace fstest
